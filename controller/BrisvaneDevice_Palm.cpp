// Palm data of the device object: palm regions, clusters and water areas
// polled through buffer requests (protocol version 2).
#include <vector>

#include "controller/BrisvaneDevice.h"
#include "controller/HidReports.h"
#include "platform/Clock.h"

namespace {

void Sleep(int64_t ms) { plat::processClock().SleepMs(ms); }

}  // namespace

// Requests the buffer, waits, reads it and parses it. The records are stored only after a
// successful parse, so any failure leaves the clusters of the last good poll in m_PalmClusters.
bool BrisvaneDevice::ControllerGetClusters() {
    if (get_ProtocolVersion() != 2) return false;
    if (!RequestBuffer(hidrep::kBufferClusters)) return false;
    // The pause lies between request and read, to give the controller time to fill the buffer;
    // revisions with fast buffer reads get 1 ms, others 6 ms.
    Sleep(proto::gate::FastBufferReads(get_SVNRevision()) ? 1 : 6);
    bool ok = false;
    const std::vector<uint8_t> buf = ControllerGetBuffer(ok);
    std::vector<palm::Record> records;
    if (!ok || buf.empty() || !palm::ParseBuffer(buf, hidrep::kBufferClusters, palm::kClusterRecord, records))
        return false;
    palm::Store(records, m_PalmClusters);
    return true;
}

bool BrisvaneDevice::ControllerGetRegions() {
    if (get_ProtocolVersion() != 2) return false;
    if (!RequestBuffer(hidrep::kBufferRegions)) return false;
    bool ok = false;
    const std::vector<uint8_t> buf = ControllerGetBuffer(ok);
    Sleep(proto::gate::FastBufferReads(get_SVNRevision()) ? 1 : 6);
    std::vector<palm::Record> records;
    if (!ok || buf.empty() || !palm::ParseBuffer(buf, hidrep::kBufferRegions, palm::kRegionRecord, records))
        return false;
    palm::Store(records, m_PalmRegions);
    return true;
}

// Firmware that does not report water areas is turned away before any request goes out. As with
// the clusters, m_PalmWaters changes only after a good parse.
bool BrisvaneDevice::ControllerGetWaters() {
    if (get_ProtocolVersion() != 2 || !proto::gate::ReportsWaterAreas(get_SVNRevision())) return false;
    if (!RequestBuffer(hidrep::kBufferWaters)) return false;
    Sleep(1);
    bool ok = false;
    const std::vector<uint8_t> buf = ControllerGetBuffer(ok);
    std::vector<palm::Record> records;
    if (!ok || buf.empty() || !palm::ParseBuffer(buf, hidrep::kBufferWaters, palm::kWaterRecord, records)) return false;
    palm::Store(records, m_PalmWaters);
    return true;
}
