// A virtual keyboard through /dev/uinput: every key of the virtual-key
// table is announced, each event is one key change and a report.
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/input/Keyboard.h"
#include "platform/input/Uinput.h"

namespace plat::input {

namespace {

class UinputKeyboard : public Keyboard {
public:
    explicit UinputKeyboard(int fd) : m_fd(fd) {}
    ~UinputKeyboard() override {
        // The object owns the descriptor from construction on; the device is removed while the
        // descriptor is still open.
        ioctl(m_fd, UI_DEV_DESTROY);
        close(m_fd);
    }
    UinputKeyboard(const UinputKeyboard&) = delete;
    UinputKeyboard& operator=(const UinputKeyboard&) = delete;

    bool Send(const KeyEvent& e) override {
        const uint16_t key = LinuxKeyOfVirtualKey(e.vk);
        // Zero means the table has no Linux key for this virtual key, so nothing is written.
        if (key == 0) return false;
        // Readers act on the key change once the report closes the packet; if the key write fails,
        // no report follows.
        return Emit(EV_KEY, key, e.down ? 1 : 0) && Emit(EV_SYN, SYN_REPORT, 0);
    }
    std::string Name() const override { return "uinput"; }

private:
    bool Emit(uint16_t type, uint16_t code, int32_t value) { return UinputEmit(m_fd, type, code, value); }
    int m_fd;
};

}  // namespace

std::unique_ptr<Keyboard> MakeUinputKeyboard() {
    const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Event types and key codes have to be announced before UI_DEV_CREATE, since the kernel drops
    // events the device did not declare.
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    for (int v = 1; ok && v < 256; ++v) {
        const uint16_t key = LinuxKeyOfVirtualKey(static_cast<uint8_t>(v));
        if (key != 0) ok = ioctl(fd, UI_SET_KEYBIT, key) == 0;
    }
    ok = ok && UinputCreate(fd, "Fennick key sender");
    // No object owns the descriptor yet, so a failed setup has to close it here.
    if (!ok) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<UinputKeyboard>(fd);
}

}  // namespace plat::input
