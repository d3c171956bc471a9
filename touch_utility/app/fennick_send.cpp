// fennick-send VALUE COMMAND: builds one command packet and sends it to the
// running touch utility of this user. VALUE and COMMAND are decimal or
// hexadecimal with "0x". Exit status 0 when the packet was delivered, 1
// when nobody listens, 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "touch_utility/CommandPackets.h"

namespace {

bool ParseNumber(const char* text, unsigned long max, unsigned long* out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (!*text || *end || v > max || text[0] == '-') return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long value = 0, command = 0;
    if (argc != 3 || !ParseNumber(argv[1], 0xFFFFFFFFul, &value) || !ParseNumber(argv[2], 0xFFul, &command)) {
        std::fputs("usage: fennick-send VALUE COMMAND   (VALUE 0..0xFFFFFFFF, COMMAND 0..0xFF)\n", stderr);
        return 2;
    }
    const fennick::CommandPacket p =
        fennick::BuildCommandPacket(static_cast<uint32_t>(value), static_cast<uint8_t>(command));
    if (!fennick::SendCommandPacket(fennick::DefaultPacketSocketPath(), p)) {
        std::fputs("fennick-send: the touch utility does not listen\n", stderr);
        return 1;
    }
    return 0;
}
