#include "test_program/items/TouchFeed.h"

#include "controller/BrisvaneDevice.h"

namespace touchfeed {

bool Ensure(BrisvaneDevice& dev) {
    usbHidCommunication* channel = &dev.m_HidTouch;
    // The channel removes its registration when it is disposed, so the
    // pointer never outlives it.
    return channel->RegisterIF0([channel](const Message& m) {
        if (m.Msg == WM_INPUT) channel->GetIF0Data(m.RawInput.get());
    });
}

}  // namespace touchfeed
