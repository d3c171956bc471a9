#pragma once
// One strategy object per controller family: what the family's controllers
// speak for each feature the device object offers, and the family's own
// answers wherever the tool treats families differently (the items' model
// gate, the window's chip model, the firmware image's family code, the
// document's family digit). The device object picks the strategy once, when
// it derives the identity from the firmware id (or when a job names the
// family), and everything above asks it instead of comparing family
// letters.
//
// A new family is one file here that derives from FamilyStrategy and
// overrides the answers that differ from the defaults (which describe a
// controller that offers nothing), plus its line in Registry.cpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Family.h"

class BrisvaneDevice;
struct ConfigEntry;

namespace family {

// How ControllerSendCommand reaches the controller.
enum class CommandPath {
    None,          // commands are not sent
    OutputReport,  // the command output report on the channel given
    Report8,       // report 8 mode 0x84 on the touch channel
};

// How the configuration image travels (protocol version 1): the parameter
// table's rows written to and read from the controller as one image.
class ConfigImageTransfer {
public:
    virtual ~ConfigImageTransfer() = default;
    // false when the image was not handed to the controller.
    virtual bool Write(BrisvaneDevice& dev, const std::vector<ConfigEntry>& rows) const = 0;
    // false when no valid image arrived; rows are changed only on success.
    virtual bool Read(BrisvaneDevice& dev, std::vector<ConfigEntry>& rows) const = 0;
};

// The transfers the families share (Shared.cpp).
// One 1530-byte output report on the debug channel; read back through the
// debug stream with source 0xFF (families T and R).
const ConfigImageTransfer& DebugReportImage();
// Framed feature transfers 0x81 / 0x61 on the touch channel (family S).
const ConfigImageTransfer& FramedFeatureImage();
// No image: writes and reads fail.
const ConfigImageTransfer& NoConfigImage();

// How the debug interface is opened and closed.
enum class DebugInterfaceStyle {
    Stream,  // the debug stream of the vendor interface, started by command 0x05
    Kv,      // a flag on the host; the _KV operations send the stream commands on the touch channel
};

// Where updateImageData takes the image from (when image polling is off).
enum class ImageSource {
    None,
    DebugStream,  // the reports of the vendor interface's stream
    FramedRead,   // a framed 0x64 read on the touch channel (cells big-endian)
};

// Which touch reports ControllerGetTouches decodes.
enum class TouchReports {
    None,
    AnyLayout,  // standard, 62- and 82-byte vendor reports
    Vendor62,   // the 62-byte vendor report; any other length is a standard report
};

// How random-access parameters are read and written.
enum class RandomAccessPath {
    None,                // reads succeed without a transfer, writes fail
    ReportF3BigEndian,   // report 0xF3, values and addresses big-endian
    FramedLittleEndian,  // framed 0x62 / 0x82 (report 0xF3 for the identification group), little-endian
};

// Which flash protocol the firmware engine speaks with the family.
enum class FlashProtocol {
    None,            // no flash operations
    DebugPackets,    // request and reply packets on the debug channel (T, R)
    VendorFeature,   // vendor commands and page frames on the touch channel (S)
    ReportC2Frames,  // report 0xC2 frames on the touch channel (U)
};

// Flash mode switched by command 0x06 on the touch channel (families T
// and R; Shared.cpp).
int32_t FlashModeByCommand(BrisvaneDevice& dev, bool on);

class FamilyStrategy {
public:
    virtual ~FamilyStrategy() = default;

    virtual proto::Family family() const = 0;
    const char* letter() const { return proto::FamilyLetter(family()); }
    // A family the tool knows (not X).
    bool known() const { return family() != proto::Family::X; }

    // ---- What the tool asks of the family ----
    // The test items' model gate (TestItem::CheckModel): 0 the items act on
    // the family's controllers; 3, 4, 5 "Not support this model" for a known
    // family the items leave alone; 1 no usable device.
    virtual int32_t modelGate() const { return 1; }
    // A usable device of the family needs its debug channel attached too
    // (TestItem::CheckDevice); no device of family X is usable.
    virtual bool needsDebugChannel() const { return false; }
    // The family code a firmware image's trailer names the family by (0:
    // none).
    virtual uint8_t imageFamilyCode() const { return 0; }
    // The main window's chip model code of the family's firmware text.
    virtual uint32_t chipModel() const { return 0x620; }
    // The family digit h[4] a parameter document's FirmwareName gives the
    // offline identity ('X' where the family has none).
    virtual char documentDigit() const { return 'X'; }
    // MOD_SetImageSrc sends the image source command (0x10) to the family.
    virtual bool takesImageSource() const { return false; }
    // Flash mode on or off (MOD_EnableFlash, MOD_DisableFlash) before the
    // wait for the mode: 0 sent, otherwise the failure's code (-1: the
    // family has no flash mode).
    virtual int32_t SwitchFlashMode(BrisvaneDevice& /*dev*/, bool /*on*/) const { return -1; }
    // Hardware id and serial number refreshed after connecting (the main
    // window's identity boxes); the default keeps what identification gave.
    virtual void RefreshHardwareIdentity(BrisvaneDevice& /*dev*/) const {}

    // ---- What the family's controllers speak ----
    virtual CommandPath commands(uint8_t /*protocolVersion*/) const { return CommandPath::None; }
    virtual const ConfigImageTransfer& configImage() const { return NoConfigImage(); }
    bool hasConfigImage() const { return &configImage() != &NoConfigImage(); }
    // The touch channel is woken before configuration and stream transfers.
    virtual bool wakesBeforeTransfers() const { return false; }
    // The family streams through a vendor interface of its own (the debug
    // channel is searched and its reader started on connecting).
    virtual bool vendorStream() const { return false; }
    virtual DebugInterfaceStyle debugInterface() const { return DebugInterfaceStyle::Stream; }
    virtual ImageSource imageSource() const { return ImageSource::None; }
    virtual TouchReports touchReports() const { return TouchReports::None; }
    // Status report 0xF0 is asked for the flash mode and the calibration.
    virtual bool answersStatus() const { return false; }
    // The calibration is read from report 0xF0 on every firmware of the
    // family (not only on those past the status gate).
    virtual bool calibrationStatusAlways() const { return false; }
    virtual RandomAccessPath randomAccess() const { return RandomAccessPath::None; }
    bool randomAccessBigEndian() const { return randomAccess() == RandomAccessPath::ReportF3BigEndian; }
    virtual FlashProtocol flash() const { return FlashProtocol::None; }
    // The configuration parameters are not edited on the host: a parameter
    // document updates nothing, the editor neither writes nor offers the
    // wizard and the password form.
    virtual bool parametersReadOnly() const { return false; }
};

// The strategy of a family (X for a family without one).
const FamilyStrategy& StrategyFor(proto::Family f);
// The strategy named by a family letter ("T", "R", "S", "U"); X for any
// other text.
const FamilyStrategy& StrategyForLetter(const std::string& letter);
// A firmware image whose trailer names family code `code` fits a controller
// of family f: code 0 fits none, a code a registered family has fits that
// family only, any other code fits every family.
bool ImageFits(uint8_t code, const FamilyStrategy& f);

// The registered families' strategies (Registry.cpp).
const FamilyStrategy& FamilyT();
const FamilyStrategy& FamilyR();
const FamilyStrategy& FamilyS();
const FamilyStrategy& FamilyU();
const FamilyStrategy& FamilyX();

}  // namespace family
