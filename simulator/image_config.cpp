/*
 * Keeps the controller's configuration as an image of six-byte rows and connects it to the host's
 * commands and reports. A row name gives a position, and the position gives the byte offset of the
 * data word. On families T and R a vendor output report replaces the whole image, while the stream
 * sends a copy with the check word filled in. The handlers share one ConfigImageSim, which also
 * holds the zeroing rounds and the delayed parameter mode of protocol 2.
 */
#include "simulator/image_config.h"

#include <algorithm>

#include "parameters/DefaultConfigTable.h"
#include "protocol/Reports.h"
#include "simulator/image_state.h"

namespace sim {

namespace {

using proto::cfgimage::kCheckedWords;
using proto::cfgimage::kRowBytes;
// Word index to byte offset: word 764 starts at byte 1528, the last two bytes of the image.
constexpr size_t kCheckWordAt = 2 * proto::cfgimage::kCheckWord;
constexpr uint16_t kParameterModeCommand = 0xA6;
constexpr uint8_t kStatusReport = proto::status::kReport;
constexpr uint16_t kSourceCommand = 0x10;
constexpr uint8_t kSourceConfigImage = 0xFF;

std::vector<std::string> DefaultRowNames() {
    std::vector<std::string> names;
    for (const DefaultConfigRow& r : DefaultConfigRows()) names.emplace_back(r.name);
    return names;
}

// Parameter mode comes on once its delay has passed.
void SettleParameterMode(SimController& c, ConfigImageSim& cfg) {
    // No timer runs; the mode changes only when a status read or a record calls this. With a delay
    // of 20 ms and the command at 1000, the first such call at 1020 or later turns it on.
    if (cfg.parameterModePending && c.NowMs() >= cfg.parameterModeAtMs) {
        cfg.parameterModePending = false;
        c.state().parameterMode = true;
    }
}

void InstallParameterMode(SimController& c, std::shared_ptr<ConfigImageSim> cfg) {
    c.HandleCommand(kParameterModeCommand, CommandLayout::Word, [&c, cfg](uint32_t v) {
        if (v == 0) {
            // Dropping the pending switch keeps a later status read from turning the mode back on.
            cfg->parameterModePending = false;
            c.state().parameterMode = false;
            return;
        }
        if (cfg->parameterModeDelayMs <= 0) {
            c.state().parameterMode = true;
            return;
        }
        cfg->parameterModePending = true;
        cfg->parameterModeAtMs = c.NowMs() + cfg->parameterModeDelayMs;
    });

    // Passing nullptr fetches the handler already there, so the new one can settle the mode first
    // and then delegate to it.
    const SimController::GetFn status = c.HandleGetFeature(kStatusReport, nullptr);
    c.HandleGetFeature(kStatusReport, [&c, cfg, status](Port port, Bytes& r) {
        SettleParameterMode(c, *cfg);
        return status ? status(port, r) : false;
    });

    const SimController::RecordFn record = c.HandleRecord(nullptr);
    c.HandleRecord([&c, cfg, record](uint8_t classId, const Bytes& rec) {
        SettleParameterMode(c, *cfg);
        if (!c.state().parameterMode) {
            ++cfg->recordsOutsideParameterMode;
            c.Note("record while parameter mode is off");
        }
        // The UID is the big-endian word at bytes 2 and 3, so 12 34 gives key 0x1234. A record
        // outside parameter mode is counted but still kept and passed on.
        cfg->records[static_cast<uint16_t>(proto::GetBe(rec, 2, 2))] = rec;
        return record ? record(classId, rec) : true;
    });
}

}  // namespace

ConfigImageSim& ConfigOf(SimController& c) { return ExtensionOf<ConfigImageSim>(c); }

Bytes DefaultConfigImage() {
    Bytes image(kConfigImageBytes, 0);
    size_t at = 0;
    for (const DefaultConfigRow& r : DefaultConfigRows()) {
        // Stops at the last whole row: 1530 bytes hold 255 rows, and further table rows are
        // dropped.
        if (at + kRowBytes > image.size()) break;
        proto::PutLe(image, at, static_cast<uint32_t>(r.chip) & 0xFFFF, 2);
        proto::PutLe(image, at + 2, static_cast<uint32_t>(r.adr) & 0xFFFF, 2);
        proto::PutLe(image, at + 4, static_cast<uint32_t>(r.data) & 0xFFFF, 2);
        at += kRowBytes;
    }
    return image;
}

uint16_t ConfigCheckWord(const Bytes& image) {
    uint16_t x = 0;
    // XOR makes the result independent of word order, and equal pairs cancel: 0x0001, 0x0003 and
    // 0x0003 give 0x0001. The image must hold all the checked words.
    for (size_t i = 0; i < kCheckedWords; ++i) x ^= static_cast<uint16_t>(proto::GetLe(image, 2 * i, 2));
    return x;
}

std::optional<size_t> ConfigRowIndex(SimController& c, const std::string& name) {
    const std::vector<std::string>& names = ConfigOf(c).rowNames;
    // With duplicate names the first position wins.
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return static_cast<size_t>(it - names.begin());
}

std::optional<uint16_t> ConfigValue(SimController& c, const std::string& name) {
    const auto k = ConfigRowIndex(c, name);
    const Bytes& image = c.state().configImage;
    // Row 2 covers bytes 12 to 17 with its data word at 16; a short or empty image yields nullopt
    // instead of a read past its end.
    if (!k || kRowBytes * *k + kRowBytes > image.size()) return std::nullopt;
    return static_cast<uint16_t>(proto::GetLe(image, kRowBytes * *k + 4, 2));
}

uint16_t ConfigValueOr(SimController& c, const std::string& name, uint16_t fallback) {
    return ConfigValue(c, name).value_or(fallback);
}

bool SetConfigValue(SimController& c, const std::string& name, uint16_t value) {
    const auto k = ConfigRowIndex(c, name);
    Bytes& image = c.state().configImage;
    if (!k) return false;
    // A short image grows with zero rows, so a known name can be set even before an image exists.
    if (image.size() < kConfigImageBytes) image.resize(kConfigImageBytes, 0);
    if (kRowBytes * *k + kRowBytes > image.size()) return false;
    proto::PutLe(image, kRowBytes * *k + 4, value, 2);
    return true;
}

Bytes NextStreamConfigImage(SimController& c) {
    ConfigImageSim& cfg = ConfigOf(c);
    // Zeros XOR to 0, which equals their own check word, so the host cannot reject this image by
    // the check word alone.
    if (cfg.zeroingRound) return Bytes(kConfigImageBytes, 0);
    Bytes image = c.state().configImage;
    image.resize(kConfigImageBytes, 0);
    // Written into the copy only. Byte 1528 is also where row 254 keeps its data word, so the
    // stream shows the check word there.
    proto::PutLe(image, kCheckWordAt, ConfigCheckWord(image), 2);
    return image;
}

void InstallConfigImage(SimController& c) {
    auto cfg = ExtensionPtr<ConfigImageSim>(c);
    // Names and an image set before installation are kept.
    if (cfg->rowNames.empty()) cfg->rowNames = DefaultRowNames();
    if (c.state().configImage.empty()) c.state().configImage = DefaultConfigImage();

    const Family family = c.profile().family;
    if (family == Family::T || family == Family::R) {
        // The image arrives from byte 0 of a vendor output report; in flash
        // mode the same reports are flash packets for whoever handles them.
        const SimController::SetFn previous = c.HandleOutput(Port::Vendor, nullptr);
        c.HandleOutput(Port::Vendor, [&c, cfg, previous](Port port, const Bytes& r) {
            // Must come before the length and check word tests, which would otherwise swallow
            // flash packets. The earlier handler is captured here, so it has to be installed
            // first.
            if (c.state().flashMode && previous) return previous(port, r);
            if (r.size() < kConfigImageBytes) {
                c.Note("output report shorter than a configuration image");
                return true;
            }
            Bytes image(r.begin(), r.begin() + static_cast<long>(kConfigImageBytes));
            if (proto::GetLe(image, kCheckWordAt, 2) != ConfigCheckWord(image)) {
                ++cfg->refusedImages;
                c.Note("configuration image refused: wrong check word");
                return true;
            }
            // The stored image carries no check word, like the default one; it is computed anew
            // for each streamed copy.
            image[kCheckWordAt] = 0;
            image[kCheckWordAt + 1] = 0;
            c.state().configImage = std::move(image);
            c.Note("configuration image stored");
            return true;
        });
    }
    // Each selection of the configuration image as stream source starts a
    // round, zeroing or not.
    const SimController::Command source = c.HandleCommand(kSourceCommand, CommandLayout::Word, nullptr);
    c.HandleCommand(kSourceCommand, CommandLayout::Word, [cfg, source](uint32_t v) {
        if ((v & 0xFF) == kSourceConfigImage) {
            ++cfg->imageSelections;
            // Decided anew at each selection: with zeroImageRounds at 2, the first two selections
            // send zeros and the third sends the real image. This is set before the earlier
            // handler runs, so that handler already sees the new round.
            cfg->zeroingRound = cfg->zeroImageRounds > 0;
            if (cfg->zeroingRound) --cfg->zeroImageRounds;
        }
        if (source.fn) source.fn(v);
    });
    if (c.profile().protocolVersion() == 2) InstallParameterMode(c, cfg);
}

}  // namespace sim
