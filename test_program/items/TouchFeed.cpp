/*
 * Hands the feed's registration to the device and returns its answer.
 */
#include "test_program/items/TouchFeed.h"

#include "controller/BrisvaneDevice.h"

namespace touchfeed {

bool Ensure(BrisvaneDevice& dev) { return dev.ReceiveTouchReports(); }

}  // namespace touchfeed
