#include "test_program/views/ShowTouchData.h"

#include <algorithm>
#include <mutex>

#include "controller/BrisvaneDevice.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/text/NumberText.h"
#include "test_program/views/JetMap.h"
#include "test_program/views/SharedSlot.h"

namespace views {

namespace {

WindowFactorySlot<TouchDataWindow, ShowTouchData> g_factory;

}  // namespace

void SetTouchDataWindowFactory(TouchDataWindowFactory factory) { g_factory.Set(std::move(factory)); }

HeadlessTouchDataWindow::HeadlessTouchDataWindow(ShowTouchData& owner)
    : size{0, 0, ShowTouchData::kClientWidth, ShowTouchData::kClientHeight},
      m_owner(owner),
      m_canvas(ShowTouchData::kImagePanel.width, ShowTouchData::kImagePanel.height) {}

void HeadlessTouchDataWindow::ShowModal() {
    closed = false;
    while (!closed) {
        plat::processClock().SleepMs(ShowTouchData::kTickMs);
        // Close may have been called during the sleep; the second test keeps a closed window from
        // ticking once more.
        if (closed) break;
        ++ticks;
        m_owner.Tick();
        plat::dispatcher().Pump();
    }
}

}  // namespace views

namespace {

bool ProtocolOne(const BrisvaneDevice& d) { return d.get_ProtocolVersion() == 1; }

}  // namespace

ShowTouchData::ShowTouchData(BrisvaneDevice* device) : m_BrisvaneDevice(device) {
    m_window = views::g_factory.Make(*this, [this] { return std::make_unique<views::HeadlessTouchDataWindow>(*this); });
    InitBuffers();
    m_reg_max = m_reg_min = 0;
    m_reg_mean = m_reg_std = 0;
}

ShowTouchData::~ShowTouchData() = default;

void ShowTouchData::Dispose(bool disposing) {
    if (disposing) PreClrEnv();
}

void ShowTouchData::InitBuffers() {
    m_width = kDefaultWidth;
    m_height = kDefaultHeight;
    if (m_BrisvaneDevice && ProtocolOne(*m_BrisvaneDevice) && !m_BrisvaneDevice->m_Parameters.isEmpty()) {
        try {
            m_width = static_cast<uint16_t>(m_BrisvaneDevice->m_Parameters.get("Phy_Frmbuf_W"));
            m_height = static_cast<uint16_t>(m_BrisvaneDevice->m_Parameters.get("Phy_Frmbuf_H"));
        } catch (const ParametersError&) {
            // The width may already be replaced when reading the height throws, so both go back to
            // the defaults and no mixed size remains.
            m_width = kDefaultWidth;
            m_height = kDefaultHeight;
        }
    }
    m_frameSize = size_t(m_width) * m_height;
    // The image buffers have a fixed size whatever the frame is; m_frameSize (48 x 32 = 1536 by
    // default) says how much of them counts.
    touchImg.assign(measure::kTouchFrameCells, 0);
    captImg.assign(measure::kTouchFrameCells, 0);
    if (!inputImgFifo) inputImgFifo = std::make_unique<measure::FrameFifo>();
    inputImgFifo->Clear();
    avgImg.assign(measure::kTouchFrameCells, 0);
    stdImg.assign(measure::kTouchFrameCells, 0);
    m_Touches = std::make_unique<TouchesContainer>(m_BrisvaneDevice ? m_BrisvaneDevice->get_nTouchesMax() : 10);
    m_bitmap = {};
    m_bitmap.width = m_width;
    m_bitmap.height = m_height;
    m_bitmap.pixels.assign(m_frameSize, views::colors::Black);
    // Leaves a margin of 2 pixels inside the panel: 708 x 485 at (2, 2) for the 712 x 489 panel.
    m_dest = {2, 2, kImagePanel.width - 4, kImagePanel.height - 4};
    m_finger_X.fill(0);
    m_finger_Y.fill(0);
    m_finger_X_End.fill(0);
    m_finger_Y_End.fill(0);
    m_stamps.Reset();
    m_TimeStamp16_End = m_TimeStamp32_End = m_TimeStampSec_End = 0;
    m_buffers = true;
}

void ShowTouchData::PreSetEnv() {
    if (!m_buffers) InitBuffers();
    m_fields.statsVisible = true;
    m_start = plat::processClock().SteadyMs();
    m_timer = false;
    inputImgFifo->Clear();
    m_closed = false;
    m_timer = true;
}

void ShowTouchData::PreClrEnv() {
    m_timer = false;
    touchImg.clear();
    // clear alone keeps the capacity; shrink_to_fit asks for the memory to be given back.
    touchImg.shrink_to_fit();
    captImg.clear();
    captImg.shrink_to_fit();
    inputImgFifo.reset();
    avgImg.clear();
    avgImg.shrink_to_fit();
    stdImg.clear();
    stdImg.shrink_to_fit();
    m_Touches.reset();
    m_bitmap = {};
    m_buffers = false;
}

void ShowTouchData::ShowDialog() {
    m_window->ShowModal();
    m_timer = false;
}

void ShowTouchData::SetClientSize(int width, int height) { m_window->SetClientSize(width, height); }

// m_closed is set only here, so a window that ends its loop without this call leaves IsClosed
// false.
void ShowTouchData::Close() {
    m_closed = true;
    m_window->Close();
}

// Needs a device. The frame size comes from InitBuffers and is not read again from the table.
void ShowTouchData::MOD_GetPhyParams(uint16_t& firstCS, uint16_t& lastCS, uint16_t& firstCD, uint16_t& lastCD,
                                     uint16_t& frameWidth, uint16_t& frameHeight) {
    const Parameters& p = m_BrisvaneDevice->m_Parameters;
    // "Phy_X1" and "Phy_Y1" occur in both namings with different roles, the last line in the old
    // one and the first in the new, so the firmware has to decide before any name is read.
    const bool old = !proto::gate::NewWindowRows(m_BrisvaneDevice->get_firmwareId());
    firstCS = static_cast<uint16_t>(p.get(old ? "Phy_X0" : "Phy_X1"));
    lastCS = static_cast<uint16_t>(p.get(old ? "Phy_X1" : "Phy_Xn"));
    firstCD = static_cast<uint16_t>(p.get(old ? "Phy_Y0" : "Phy_Y1"));
    lastCD = static_cast<uint16_t>(p.get(old ? "Phy_Y1" : "Phy_Yn"));
    frameWidth = m_width;
    frameHeight = m_height;
}

uint16_t ShowTouchData::MOD_GetUInt16(int32_t Index) {
    if (!m_BrisvaneDevice || Index < 0 || Index > 0xFFFF) return 0;
    const HeadedParameter* h = m_BrisvaneDevice->FindHeaded(static_cast<uint16_t>(Index));
    if (!h) return 0;
    const std::string& text = h->get_Value();
    if (text.starts_with("0x")) return ParseHex<uint16_t>(std::string_view(text).substr(2)).value_or(0);
    return static_cast<uint16_t>(ParseDecimal<int32_t>(text).value_or(0));
}

bool ShowTouchData::CloseByLimits() const {
    // Each enabled check fails while the deviation is below 10 (a flat
    // image is no measurement).
    int failing = 0;
    // A limit of 0 or less switches its check off, which also means the limit is positive when it
    // is cast to unsigned.
    auto check = [&](int32_t limit, uint32_t value, bool atLeast) {
        if (limit <= 0) return;
        const bool ok = atLeast ? value >= uint32_t(limit) : value <= uint32_t(limit);
        if (!ok || m_reg_std < 10) ++failing;
    };
    if (m_Gaussian_Mode == 1) {
        // In mode 1 the shown image sets the direction: the latest frame and the mean must reach
        // the limits, other types must stay at or under them. With a maximum limit of 50, a
        // measured 40 and a deviation of 12, type 2 passes and type 0 fails.
        const bool atLeast = m_ShowType == 0 || m_ShowType == 1;
        check(m_Max_Limit, m_reg_max, atLeast);
        check(m_Min_Limit, m_reg_min, atLeast);
        check(m_Avg_Limit, m_reg_mean, atLeast);
        check(m_StdDev_Limit, m_reg_std, atLeast);
    } else {
        check(m_Max_Limit, m_reg_max, true);
        check(m_Min_Limit, m_reg_min, true);
    }
    return failing == 0;
}

void ShowTouchData::Tick() {
    if (!m_timer || !m_buffers) return;
    if (m_TimeoutExit > 0) {
        // The limits are judged on the results of the previous tick.
        const uint64_t elapsed = uint64_t(plat::processClock().SteadyMs() - m_start);
        if (elapsed >= uint64_t(m_TimeoutExit) * 1000) {
            Close();
        } else if ((m_Max_Limit > 0 || m_Min_Limit > 0 || m_Avg_Limit > 0 || m_StdDev_Limit > 0) && CloseByLimits()) {
            Close();
        }
    }
    if (m_closed || !m_BrisvaneDevice) return;
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (ProtocolOne(dev) && !dev.TouchAttached()) return;
    // A report taken once reads as zeros, which the 62-byte layout decodes
    // as no touches: only a new report replaces the touches shown.
    if (m_Display && dev.TakeTouchReport()) dev.ControllerGetTouches(*m_Touches);
    dev.ControllerGetImg(touchImg);
    const bool blank = std::all_of(touchImg.begin(), touchImg.end(), [](uint16_t v) { return v == 0; });
    if (blank || m_window->IsMinimized()) return;
    try {
        update_singlestage_tab();
    } catch (...) {
        // A tick that cannot be shown leaves the view as it was.
    }
}

void ShowTouchData::update_singlestage_tab() {
    BrisvaneDevice& dev = *m_BrisvaneDevice;
    if (ProtocolOne(dev) && dev.m_Parameters.isEmpty()) return;
    uint16_t x1 = 0, xn = 0, y1 = 0, yn = 0, w = 0, h = 0;
    MOD_GetPhyParams(x1, xn, y1, yn, w, h);
    m_area = {x1, xn, y1, yn, w, h};
    // The frame may be larger or smaller than the fixed buffers; the smaller count bounds the
    // copies below.
    const size_t cells = std::min(m_frameSize, measure::kTouchFrameCells);

    if (m_ShowType > 0) {
        inputImgFifo->Push(touchImg);
        inputImgFifo->MeanAndDeviation(cells, avgImg, stdImg);
        // Type 2 shows the deviation and every other type above 0 the mean. Values are capped at
        // 65535 because captImg holds 16 bits.
        const std::vector<uint32_t>& shown = m_ShowType == 2 ? stdImg : avgImg;
        for (size_t i = 0; i < cells; ++i) captImg[i] = static_cast<uint16_t>(std::min<uint32_t>(shown[i], 65535));
    } else {
        // Emptied here so that a later change to an averaged type starts without frames from
        // before the change.
        inputImgFifo->Clear();
        std::copy(touchImg.begin(), touchImg.begin() + long(cells), captImg.begin());
    }
    std::vector<uint16_t> frame(captImg.begin(), captImg.begin() + long(cells));

    const measure::TouchAreaStats s = measure::TouchAreaStatistics(frame, m_area);
    if (s.empty) {
        // A deviation of 0 is below the 10 that CloseByLimits asks for, so an enabled check cannot
        // pass on an empty area.
        m_reg_max = m_reg_min = 0;
        m_reg_mean = m_reg_std = 0;
        m_fields.stats.fill("udf.");
    } else {
        m_reg_max = s.max;
        m_reg_min = s.min;
        m_reg_mean = s.mean;
        m_reg_std = s.std;
        m_fields.stats = {std::to_string(s.max), std::to_string(s.min), std::to_string(s.mean), std::to_string(s.std)};
    }
    // ShowTouches also fills the finger and time stamp results, so without m_Display those do not
    // change.
    if (m_Display) {
        DrawImage();
        ShowTouches();
    }
    m_window->Refresh();
}

void ShowTouchData::DrawImage() {
    const int W = m_width, H = m_height;
    auto inside = [&](int cs, int cd) {
        return cs >= m_area.x1 && cs <= m_area.xn && cd >= m_area.y1 && cd <= m_area.yn;
    };
    for (int cd = 0; cd < H; ++cd)
        for (int cs = 0; cs < W; ++cs) {
            // Cells are stored row by row: column 5 of row 2 in a 48-wide frame is cell 101.
            const size_t i = size_t(cd) * size_t(W) + size_t(cs);
            if (i >= captImg.size()) continue;
            const bool in = inside(cs, cd);
            const uint8_t level = in ? measure::GreyLevel(captImg[i]) : 0;
            views::Color c{level, level, level};
            // Cells outside the area stay black in both colour modes; the jet colour for level 0
            // is used inside only.
            if (in && m_JetColor > 0) {
                const CMap& j = JETMAP[level];
                c = {j.red, j.green, j.blue};
            }
            m_bitmap.pixels[i] = c;
        }
    // The area part of the bitmap, stretched over the panel.
    const int aw = int(m_area.xn) - int(m_area.x1) + 1, ah = int(m_area.yn) - int(m_area.y1) + 1;
    // Both bounds are inclusive, so 0 to 47 is 48 columns. An empty area or one reaching past the
    // frame is not drawn, since the copy below would read outside the bitmap.
    if (aw <= 0 || ah <= 0 || m_area.xn >= W || m_area.yn >= H) return;
    views::Bitmap part;
    part.width = aw;
    part.height = ah;
    part.pixels.reserve(size_t(aw) * size_t(ah));
    for (int cd = m_area.y1; cd <= m_area.yn; ++cd)
        for (int cs = m_area.x1; cs <= m_area.xn; ++cs) part.pixels.push_back(m_bitmap.At(cs, cd));
    m_window->canvas().StretchImage(part, m_dest);
}

void ShowTouchData::ShowTouches() {
    const std::vector<OneTouch>& t = m_Touches->get_touches();
    const size_t present = std::min<size_t>({m_Touches->get_nTotal(), 10, t.size()});
    for (size_t i = 0; i < 10; ++i) {
        m_fields.x[i].clear();
        m_fields.y[i].clear();
        // The fraction of the panel becomes a whole number on a scale of 32768, so 0.5 gives
        // 16384.
        const uint32_t x = i < t.size() ? static_cast<uint32_t>(double(t[i].get_x()) * 32768) : 0;
        const uint32_t y = i < t.size() ? static_cast<uint32_t>(double(t[i].get_y()) * 32768) : 0;
        if (i < present) {
            m_fields.x[i] = std::to_string(x);
            m_fields.y[i] = std::to_string(y);
        }
        m_finger_X[i] = x;
        m_finger_Y[i] = y;
        // The _End values keep the last non-zero coordinate, so a position outlives the lifted
        // finger.
        if (x != 0) m_finger_X_End[i] = x;
        if (y != 0) m_finger_Y_End[i] = y;
    }

    // Time stamps count 100 us; the 16-bit stamp of touch 0 wraps.
    m_stamps.Advance(t.empty() ? 0 : t[0].get_t());
    if (m_stamps.last16 != 0) m_TimeStamp16_End = m_stamps.last16;
    if (m_stamps.total != 0) m_TimeStamp32_End = m_stamps.total;
    if (m_stamps.Seconds() != 0) m_TimeStampSec_End = m_stamps.Seconds();
    if (present > 0) {
        m_fields.ts16 = std::to_string(m_stamps.last16);
        m_fields.ts32 = std::to_string(m_stamps.total);
        m_fields.tsSec = std::to_string(m_stamps.Seconds());
    } else {
        // Comes after the _End stamps are taken, so the last touch's times survive while the next
        // touch starts with a reset clock.
        m_stamps.Reset();
        m_fields.ts16.clear();
        m_fields.ts32.clear();
        m_fields.tsSec.clear();
    }
}
