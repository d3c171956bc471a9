// Absolute pointer device through /dev/uinput. The device reports ABS_X and
// ABS_Y over a fixed range that the display server spreads across the whole
// virtual desktop, so pixels are scaled into that range.
#include "platform/input/Pointer.h"
#include "platform/input/Uinput.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plat::input {

namespace {

// Shared by SetAbs, which announces the range, and ToAbs, which scales into it; the two must agree
// or the pointer lands off target.
constexpr int kAbsMax = 65535;

class UinputPointer : public PixelPointer {
public:
    explicit UinputPointer(int fd) : m_fd(fd) {}
    ~UinputPointer() override {
        ioctl(m_fd, UI_DEV_DESTROY);
        close(m_fd);
    }
    UinputPointer(const UinputPointer&) = delete;
    UinputPointer& operator=(const UinputPointer&) = delete;

    std::string Name() const override { return "uinput"; }

protected:
    bool MoveToPixel(const PixelPoint& p) override {
        const PixelRect d = Geometry().desktop;
        // Offsets are taken from the desktop's corner, which may be negative, so the device range
        // starts at 0. Both axes go out before the one report and therefore take effect as a
        // single move.
        return Emit(EV_ABS, ABS_X, ToAbs(p.x - d.left, d.width)) && Emit(EV_ABS, ABS_Y, ToAbs(p.y - d.top, d.height)) &&
               Emit(EV_SYN, SYN_REPORT, 0);
    }
    bool Press(Button b, bool down) override {
        return Emit(EV_KEY, b == Button::Left ? BTN_LEFT : BTN_RIGHT, down ? 1 : 0) && Emit(EV_SYN, SYN_REPORT, 0);
    }

private:
    // Divides by size - 1 so that the last pixel reaches the end of the range: for a width of
    // 1920, offset 0 gives 0, 960 gives 32784 and 1919 gives 65535. A size of 1 or less returns 0
    // and avoids a division by zero.
    static int ToAbs(int offset, int size) {
        if (size <= 1) return 0;
        return static_cast<int>(static_cast<int64_t>(offset) * kAbsMax / (size - 1));
    }
    bool Emit(uint16_t type, uint16_t code, int32_t value) { return UinputEmit(m_fd, type, code, value); }
    int m_fd;
};

bool SetAbs(int fd, uint16_t code) {
    uinput_abs_setup abs{};
    abs.code = code;
    abs.absinfo.minimum = 0;
    abs.absinfo.maximum = kAbsMax;
    return ioctl(fd, UI_ABS_SETUP, &abs) == 0;
}

}  // namespace

std::unique_ptr<PixelPointer> MakeUinputPointer() {
    int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Buttons, axes and their ranges must be declared before the device is created. The chain
    // stops at the first refusal, and the shared exit below closes the descriptor.
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_KEYBIT, BTN_LEFT) == 0 &&
              ioctl(fd, UI_SET_KEYBIT, BTN_RIGHT) == 0 && ioctl(fd, UI_SET_EVBIT, EV_ABS) == 0 &&
              ioctl(fd, UI_SET_ABSBIT, ABS_X) == 0 && ioctl(fd, UI_SET_ABSBIT, ABS_Y) == 0 &&
              ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0 && SetAbs(fd, ABS_X) && SetAbs(fd, ABS_Y);
    ok = ok && UinputCreate(fd, "Fennick touch pointer");
    if (!ok) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<UinputPointer>(fd);
}

}  // namespace plat::input
