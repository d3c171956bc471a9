// Identification reports: 0x44 (contacts and hardware signature), 0x04 on
// the 270-byte profile, 0xF2 in the layout of the firmware's generation, and
// the 0xF2 request, answered in report 7 (the framed-read reply), which
// firmware whose 0xF2 report carries no firmware id needs.

#include "simulator/SimController.h"

namespace sim {

void InstallIdentification(SimController& c) {
    c.HandleGetFeature(0x44, [&c](Port, Bytes& r) {
        const Identity& id = c.profile().id;
        WriteLe(r, 1, id.maxContacts, 1);
        WriteBytes(r, 2, id.signature.data(), id.signature.size());
        return true;
    });

    c.HandleGetFeature(0x04, [&c](Port, Bytes& r) {
        if (c.profile().touch().featureLength != 270) {
            c.Note("no report 0x04 on this firmware");
            return false;
        }
        const Identity& id = c.profile().id;
        WriteLe(r, 1, id.maxContacts, 1);
        WriteBytes(r, 2, id.signature.data(), id.signature.size());
        WriteLe(r, 258, id.serialNo, 4);
        WriteLe(r, 262, id.hardwareId, 4);
        WriteLe(r, 266, id.firmwareId, 4);
        return true;
    });

    c.HandleGetFeature(0xF2, [&c](Port, Bytes& r) {
        const Identity& id = c.profile().id;
        WriteLe(r, 1, id.firmwareIdViaReport07 ? 0 : id.firmwareId, 4);
        WriteLe(r, 5, id.hardwareId, 4);
        WriteLe(r, 9, id.serialNo, 4);
        WriteLe(r, 13, id.contactsPerReport, 1);
        WriteLe(r, 14, id.bytesPerContact, 1);
        // Firmware from algorithm version 0x23 on moved the revision block
        // one byte earlier.
        const size_t at = (id.firmwareId >> 24) < 0x23 ? 16 : 15;
        WriteLe(r, at, id.fwRevision, 2);
        WriteLe(r, at + 2, id.algoRevision, 2);
        WriteLe(r, at + 4, id.fwMarker, 1);
        WriteLe(r, at + 5, id.algoMarker, 1);
        return true;
    });

    // The 0xF2 request answers through report 7, whose first data bytes
    // (8-11) carry the firmware id.
    c.HandleSetFeature(0xF2, [&c](Port, const Bytes&) {
        Bytes data(4, 0);
        WriteLe(data, 0, c.profile().id.firmwareId, 4);
        c.state().framedRead = FramedReadState{true, 0xF2, std::move(data), 0};
        return true;
    });
}

}  // namespace sim
