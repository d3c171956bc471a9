/*
 * Writes single events to a uinput descriptor that stays the caller's, and registers a named
 * virtual device on it.
 */
#include "platform/input/Uinput.h"

#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::input {

bool UinputEmit(int fd, uint16_t type, uint16_t code, int32_t value) {
    input_event ev{};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    for (;;) {
        const ssize_t n = write(fd, &ev, sizeof ev);
        if (n == static_cast<ssize_t>(sizeof ev)) return true;
        // A write interrupted by a signal has sent nothing, so repeating it cannot double the
        // event.
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

bool UinputCreate(int fd, const char* name) {
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.version = 1;
    // The zeroed struct keeps the last byte null when a long name is cut.
    std::strncpy(setup.name, name, UINPUT_MAX_NAME_SIZE - 1);
    return ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
}

}  // namespace plat::input
