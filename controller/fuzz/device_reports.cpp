// What a controller answers to identification, status, random access and
// framed reads. The first byte chooses the parser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "controller/HidReports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t which = data[0];
    const uint8_t* r = data + 1;
    const size_t n = size - 1;
    switch (which % 8) {
    case 0: (void)hidrep::ParseReport44(r, n); break;
    case 1: (void)hidrep::ParseReport04(r, n); break;
    case 2: (void)hidrep::ParseReportF2(r, n); break;
    case 3: (void)hidrep::ParseReport07FirmwareId(r, n); break;
    case 4: (void)hidrep::DecodeStatusReport(r, n); break;
    case 5:
        (void)hidrep::ParseSendData(r, n);
        (void)hidrep::BufferChunkRemaining(r, n);
        break;
    case 6: (void)hidrep::RaReplyEchoes(r, n, 0x20000100, which & 0x80); break;
    case 7: {
        // The replies of a framed read: 64-byte pieces of the input, the
        // buffer size from the next two bytes.
        if (n < 2) break;
        const size_t bufsize = static_cast<size_t>(r[0]) << 4 | r[1];
        size_t at = 2;
        const auto framing = which & 0x80 ? hidrep::Framing::KV : hidrep::Framing::Plain;
        (void)hidrep::CollectFramedRead(framing, bufsize, (n - 2) / 64 + 2, [&](hidrep::Bytes& report) {
            if (at >= n) return false;
            const size_t take = std::min<size_t>(64, n - at);
            report.assign(r + at, r + at + take);
            report.resize(64, 0);
            at += take;
            return true;
        });
        break;
    }
    }
    return 0;
}
