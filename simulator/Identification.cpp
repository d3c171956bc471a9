// Identification reports: 0x44 (contacts and hardware signature), 0x04 on
// the 270-byte profile, 0xF2 in the layout of the firmware's generation, and
// the 0xF2 request, answered in report 7 (the framed-read reply), which
// firmware whose 0xF2 report carries no firmware id needs.

#include "protocol/Reports.h"
#include "simulator/SimController.h"

namespace sim {

using namespace proto::ident;

void InstallIdentification(SimController& c) {
    c.HandleGetFeature(kReport44, [&c](Port, Bytes& r) {
        const Identity& id = c.profile().id;
        proto::PutU8(r, kContactsAt, id.maxContacts);
        proto::PutBytes(r, kSignatureAt, id.signature);
        return true;
    });

    c.HandleGetFeature(kReport04, [&c](Port, Bytes& r) {
        if (c.profile().touch().featureLength != k04Length) {
            c.Note("no report 0x04 on this firmware");
            return false;
        }
        const Identity& id = c.profile().id;
        proto::PutU8(r, kContactsAt, id.maxContacts);
        proto::PutBytes(r, kSignatureAt, id.signature);
        proto::PutLe32(r, k04SerialAt, id.serialNo);
        proto::PutLe32(r, k04HardwareAt, id.hardwareId);
        proto::PutLe32(r, k04FirmwareAt, id.firmwareId);
        return true;
    });

    c.HandleGetFeature(kReportF2, [&c](Port, Bytes& r) {
        const Identity& id = c.profile().id;
        proto::PutLe32(r, kF2FirmwareAt, id.firmwareIdViaReport07 ? 0 : id.firmwareId);
        proto::PutLe32(r, kF2HardwareAt, id.hardwareId);
        proto::PutLe32(r, kF2SerialAt, id.serialNo);
        proto::PutU8(r, kF2ContactsPerReportAt, id.contactsPerReport);
        proto::PutU8(r, kF2BytesPerContactAt, id.bytesPerContact);
        // Firmware from algorithm version 0x23 on moved the revision block
        // one byte earlier.
        const size_t at = proto::gate::F2RevisionOffset(id.firmwareId);
        proto::PutLe16(r, at + kRevFirmwareAt, id.fwRevision);
        proto::PutLe16(r, at + kRevAlgorithmAt, id.algoRevision);
        proto::PutU8(r, at + kRevFwMarkerAt, id.fwMarker);
        proto::PutU8(r, at + kRevAlgoMarkerAt, id.algoMarker);
        return true;
    });

    // The 0xF2 request answers through report 7, whose first data bytes
    // (8-11) carry the firmware id.
    c.HandleSetFeature(kReportF2, [&c](Port, const Bytes&) {
        Bytes data(4, 0);
        proto::PutLe32(data, 0, c.profile().id.firmwareId);
        c.state().framedRead = FramedReadState{true, kReportF2, std::move(data), 0};
        return true;
    });
}

}  // namespace sim
