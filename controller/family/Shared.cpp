// The behaviours several families share: the configuration image transfers
// (the debug channel's output report and stream of families T and R, the
// framed feature transfers of family S's touch channel) and flash mode by
// command.
#include <array>

#include "controller/BrisvaneDevice.h"
#include "controller/ConfigImage.h"
#include "controller/HidReports.h"
#include "controller/Timing.h"
#include "controller/family/FamilyStrategy.h"

namespace family {

namespace {

constexpr int kImageReadAttempts = 16;
constexpr uint32_t kImageReadWaitMs = 300;
// Report id and image, as the debug channel delivers them.
constexpr uint16_t kImageReportBytes = 1 + cfgimg::kImageBytes + 1;
constexpr uint8_t kSourceConfigImage = 0xFF;

class DebugReport final : public ConfigImageTransfer {
public:
    bool Write(BrisvaneDevice& dev, const std::vector<ConfigEntry>& rows) const override {
        if (!Ready(dev, rows)) return false;
        std::array<uint8_t, cfgimg::kImageBytes> image{};
        if (!dev.confd2usbd(rows, image.data(), cfgimg::kImageBytes)) return false;
        cfgimg::StoreCheckWord(image.data());
        const bool wasOpen = dev.get_DebugInterfaceOpen();
        dev.ControllerStartDebugInterface();
        // The image's first byte sits in the report-id position.
        const bool sent = dev.m_HidCustom.send_bytes(image.data(), cfgimg::kImageBytes);
        if (!wasOpen) dev.ControllerStopDebugInterface();
        return sent;
    }

    bool Read(BrisvaneDevice& dev, std::vector<ConfigEntry>& rows) const override {
        if (!Ready(dev, rows)) return false;
        std::array<uint8_t, kImageReportBytes> report{};
        bool valid = false;
        for (int attempt = 0; attempt < kImageReadAttempts && !valid; ++attempt) {
            // Source 0xFF: the debug stream now carries the configuration image.
            dev.ControllerSendCommand(devcmd::kImageSource, kSourceConfigImage);
            AdvSleep(kImageReadWaitMs, 1);
            size_t length = 0;
            if (!dev.m_HidCustom.read_report(report.data(), kImageReportBytes, &length)) continue;
            // Only a report that holds the whole image counts.
            valid = length >= 1 + cfgimg::kImageBytes && cfgimg::IsValid(report.data() + 1);
        }
        // Back to the stream source the items chose, whatever arrived.
        dev.ControllerSendCommand(devcmd::kImageSource, static_cast<uint16_t>(dev.get_currentImgSrc() & 0xFF));
        return valid && dev.usbd2confd(rows, report.data() + 1, cfgimg::kImageBytes);
    }

private:
    // The debug channel attached, the controller awake where its family
    // needs waking, and a table that fits: row 254's last word would be the
    // check word.
    static bool Ready(BrisvaneDevice& dev, const std::vector<ConfigEntry>& rows) {
        if (!dev.m_HidCustom.isDeviceAttached()) return false;
        if (dev.get_Family().wakesBeforeTransfers() && !dev.m_HidTouch.WakeUp_Device()) return false;
        return rows.size() <= cfgimg::kMaxRowsTR;
    }
};

class FramedFeature final : public ConfigImageTransfer {
public:
    bool Write(BrisvaneDevice& dev, const std::vector<ConfigEntry>& rows) const override {
        if (rows.size() > cfgimg::kMaxRowsS) return false;
        std::array<uint8_t, cfgimg::kImageBytes> image{};
        if (!dev.confd2usbd(rows, image.data(), cfgimg::kImageBytes)) return false;
        return dev.m_HidTouch.send_feature_report(hidrep::mode::kWriteConfig, image.data(), cfgimg::kImageBytes);
    }

    bool Read(BrisvaneDevice& dev, std::vector<ConfigEntry>& rows) const override {
        if (rows.size() > cfgimg::kMaxRowsS) return false;
        std::vector<uint8_t> buf(rows.size() * cfgimg::kRowBytes, 0);
        if (!dev.m_HidTouch.receive_feature_report(hidrep::mode::kReadConfig, buf.data(),
                                                   static_cast<uint16_t>(buf.size())))
            return false;
        return dev.usbd2confd(rows, buf.data(), static_cast<uint32_t>(buf.size()));
    }
};

class None final : public ConfigImageTransfer {
public:
    bool Write(BrisvaneDevice&, const std::vector<ConfigEntry>&) const override { return false; }
    bool Read(BrisvaneDevice&, std::vector<ConfigEntry>&) const override { return false; }
};

}  // namespace

const ConfigImageTransfer& DebugReportImage() {
    static const DebugReport s;
    return s;
}

const ConfigImageTransfer& FramedFeatureImage() {
    static const FramedFeature s;
    return s;
}

const ConfigImageTransfer& NoConfigImage() {
    static const None s;
    return s;
}

int32_t FlashModeByCommand(BrisvaneDevice& dev, bool on) {
    dev.ControllerSendCommand(devcmd::kFlashMode, on ? 1 : 0);
    return 0;
}

}  // namespace family
