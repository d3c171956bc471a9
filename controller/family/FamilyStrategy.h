#pragma once
// One strategy object per controller family: what the family's controllers
// speak for each feature the device object offers. The device object picks
// the strategy once, when it derives the identity from the firmware id (or
// when a job names the family), and asks it instead of comparing family
// letters.
//
// A new family is one file here that derives from FamilyStrategy and
// overrides the answers that differ from the defaults (which describe a
// controller that offers nothing), plus its line in Registry.cpp.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/Family.h"

namespace family {

// How ControllerSendCommand reaches the controller.
enum class CommandPath {
    None,          // commands are not sent
    OutputReport,  // the command output report on the channel given
    Report8,       // report 8 mode 0x84 on the touch channel
};

// How the configuration image travels (protocol version 1).
enum class ConfigImagePath {
    None,
    DebugOutputReport,  // one 1530-byte output report on the debug channel; read back through the debug stream
    FramedFeature,      // framed feature transfers 0x81 / 0x61 on the touch channel
};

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

// Where the hardware id and serial number shown after connecting come from.
enum class HardwareIdentity {
    AsIdentified,      // what the identification reports gave
    None,              // shown as 0
    RandomAccess,      // the identification random-access parameters
    HeadedParameters,  // the headed parameter records
};

// Which flash protocol the firmware engine speaks with the family.
enum class FlashProtocol {
    None,            // no flash operations
    DebugPackets,    // request and reply packets on the debug channel (T, R)
    VendorFeature,   // vendor commands and page frames on the touch channel (S)
    ReportC2Frames,  // report 0xC2 frames on the touch channel (U)
};

class FamilyStrategy {
public:
    virtual ~FamilyStrategy() = default;

    virtual proto::Family family() const = 0;
    const char* letter() const { return proto::FamilyLetter(family()); }

    virtual CommandPath commands(uint8_t /*protocolVersion*/) const { return CommandPath::None; }
    virtual ConfigImagePath configImage() const { return ConfigImagePath::None; }
    // Rows the configuration image holds for the family.
    virtual size_t configImageMaxRows() const { return 0; }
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
    virtual HardwareIdentity hardwareIdentity(uint32_t /*firmwareId*/) const { return HardwareIdentity::AsIdentified; }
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

// The registered families' strategies (Registry.cpp).
const FamilyStrategy& FamilyT();
const FamilyStrategy& FamilyR();
const FamilyStrategy& FamilyS();
const FamilyStrategy& FamilyU();
const FamilyStrategy& FamilyX();

}  // namespace family
