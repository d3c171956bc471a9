#pragma once
// The touch reports of the controller reach its touch channel without a
// window: the raw input of the touch-screen collection (the platform's
// touch report source) is handed straight to the channel, which keeps the
// last report in its input buffer and raises its new-data event. The
// deliveries run on the UI thread.
class BrisvaneDevice;

namespace touchfeed {

// Registers the feed on the device's touch channel (replacing an earlier
// registration); false when the channel is not attached or the source
// refused.
bool Ensure(BrisvaneDevice& dev);

}  // namespace touchfeed
