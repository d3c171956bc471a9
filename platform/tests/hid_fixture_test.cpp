/*
 * Exercises the in-memory HID bus that other tests can use in place of real devices, together with
 * its device names, notifier and touch source. A test adds an interface with a recording model
 * behind it, opens it by path and checks both what the handle returns and what the model or the
 * transcript saw. Time-outs run on an installed virtual clock, except where a real thread has to
 * block. Notifications and touch reports pass through the process-wide dispatcher and arrive when
 * it is pumped.
 */
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/hid/FixtureBus.h"
#include "platform/hid/HidNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace plat;
using namespace plat::hid;

TEST(HidNames, WindowsShapedIdentity) {
    InterfaceInfo col3 = FixtureInterface(0x1A2B, 0x00C1, 0, 3, 65, 8, 64, "1-1.4");
    EXPECT_EQ(col3.hardwareId, "hid\\vid_1a2b&pid_00c1&rev_0100&mi_00&col03");
    EXPECT_EQ(col3.devicePath,
              "\\\\?\\hid#vid_1a2b&pid_00c1&mi_00&col03#usb&1-1.4_&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    // The unique id is the start of the path's third '#' section, up to and including the
    // underscore.
    EXPECT_EQ(UniqueIdOfPath(col3.devicePath), "usb&1-1.4_");

    // Interface number -1 and collection 0 leave the mi_ and col parts out of the names.
    InterfaceInfo single = FixtureInterface(0x1A2B, 0x0001, -1, 0, 65, 8, 64, "3-2");
    EXPECT_EQ(single.hardwareId, "hid\\vid_1a2b&pid_0001&rev_0100");
    EXPECT_EQ(UniqueIdOfPath(single.devicePath), "usb&3-2_");

    // The terminator keeps a port from matching a longer port as a substring.
    InterfaceInfo port41 = FixtureInterface(0x1A2B, 0x00C1, 0, 3, 65, 8, 64, "1-1.41");
    // "usb&1-1.4_" does not occur in a path holding "usb&1-1.41_", though "usb&1-1.4" would.
    EXPECT_EQ(port41.devicePath.find(UniqueIdOfPath(col3.devicePath)), std::string::npos);
    EXPECT_EQ(UniqueIdOfPath("\\\\?\\hid#vid_1a2b"), "");
    // Characters that separate parts of a path or end the id are replaced by dashes, and letters
    // are lowered, so a port name cannot break the parsing.
    EXPECT_EQ(MakeUniqueId("usb", "A#b&c d_e"), "usb&a-b-c-d-e_");
}

TEST(FixtureBus, HandlesReachTheModelAndTheTranscriptRecordsThem) {
    VirtualClock clock;
    // Installed before the bus is used, so that the read time-out below passes in virtual time and
    // can be measured exactly.
    ScopedClock sc(clock);
    FixtureBus bus;
    auto model = std::make_shared<RecordingModel>();
    InterfaceInfo info = FixtureInterface(0x1A2B, 0x0001, 1, 0, 65, 8, 8);
    bus.Add(info, model);

    OpenResult r;
    auto h = bus.Open(info.devicePath, Access::ReadWrite, &r);
    ASSERT_TRUE(h);
    EXPECT_EQ(r, OpenResult::Ok);
    EXPECT_EQ(bus.OpenHandles(), 1);

    const uint8_t out[3] = {0x04, 1, 2};
    EXPECT_EQ(h->WriteOutput(out, 3, 200), IoResult::Ok);
    EXPECT_EQ(model->Outputs(), std::vector<std::vector<uint8_t>>({{0x04, 1, 2}}));

    model->SetFeatureReply({0xF0, 1, 2, 3, 4, 5});
    // The reply has six bytes and the buffer four: the copy stops at the buffer's end, and the
    // last byte held is 3.
    uint8_t feat[4] = {0xF0, 0, 0, 0};
    ASSERT_TRUE(h->GetFeature(feat, 4));
    EXPECT_EQ(feat[0], 0xF0);
    EXPECT_EQ(feat[3], 3);

    model->SetStrings(u"Maker", u"");
    // "Maker" takes ten bytes in UTF-16, so eight bytes hold only "Make", low byte first: 'M' at
    // 0, its zero at 1, 'e' at 6.
    uint8_t str[8];
    ASSERT_TRUE(h->GetManufacturerString(str, sizeof str));
    EXPECT_EQ(str[0], 'M');
    EXPECT_EQ(str[1], 0);
    EXPECT_EQ(str[6], 'e');
    // A device without the string fails the request.
    EXPECT_FALSE(h->GetProductString(str, sizeof str));

    Caps caps;
    ASSERT_TRUE(h->GetCapabilities(&caps));
    EXPECT_EQ(caps.inputReportLength, 65);
    EXPECT_EQ(caps.featureReportLength, 8);

    model->QueueInput({0x00, 7, 8});
    uint8_t in[65];
    size_t got = 0;
    EXPECT_EQ(h->ReadInput(in, sizeof in, &got, 200), IoResult::Ok);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(in[1], 7);

    // No report: the read waits its time-out on the virtual clock.
    int64_t before = clock.SteadyMs();
    EXPECT_EQ(h->ReadInput(in, sizeof in, &got, 200), IoResult::Timeout);
    EXPECT_EQ(clock.SteadyMs() - before, 200);

    h.reset();
    EXPECT_EQ(bus.OpenHandles(), 0);
    std::vector<FixtureBus::Op> ops;
    for (const auto& rec : bus.Transcript()) ops.push_back(rec.op);
    using Op = FixtureBus::Op;
    // The refused product string is still recorded, hence two Strings entries. The capability
    // query and the read that timed out leave no entry, so there is a single Input.
    EXPECT_EQ(ops,
              std::vector<Op>({Op::Open, Op::Output, Op::GetFeature, Op::Strings, Op::Strings, Op::Input, Op::Close}));
}

TEST(FixtureBus, InjectedFaultsAndScriptedOpens) {
    VirtualClock clock;
    ScopedClock sc(clock);
    FixtureBus bus;
    auto model = std::make_shared<RecordingModel>();
    InterfaceInfo info = FixtureInterface(0x1A2B, 0x0001, 0, 3, 65, 8, 8);
    bus.Add(info, model);
    auto h = bus.Open(info.devicePath, Access::Write, nullptr);
    ASSERT_TRUE(h);

    const uint8_t rep[2] = {0x08, 0x84};
    // Both faults are armed before any transfer. The output is the first transfer and meets the
    // second fault; the first SetFeature is transfer number two and meets this one; the next
    // SetFeature goes through.
    bus.FailTransfer(2);  // the second transfer of any kind
    bus.FailTransfer(1, IoResult::Timeout, FixtureBus::Transfer::Output);
    int64_t before = clock.SteadyMs();
    EXPECT_EQ(h->WriteOutput(rep, 2, 200), IoResult::Timeout);
    // An injected time-out costs the caller's full 200 ms on the clock, as a real one would.
    EXPECT_EQ(clock.SteadyMs() - before, 200);
    EXPECT_FALSE(h->SetFeature(rep, 2));
    EXPECT_TRUE(h->SetFeature(rep, 2));
    // Failed transfers count towards TransferCount but do not reach the model: three were tried,
    // one arrived.
    EXPECT_EQ(model->SetFeatures().size(), 1u);
    EXPECT_TRUE(model->Outputs().empty());
    EXPECT_EQ(bus.TransferCount(), 3);

    bus.FailTransfer(1, IoResult::Error, FixtureBus::Transfer::Input);
    model->QueueInput({0, 1});
    model->QueueInput({0, 2});
    uint8_t in[8];
    size_t got;
    EXPECT_EQ(h->ReadInput(in, 8, &got, 0), IoResult::Error);  // consumes the first report
    EXPECT_EQ(h->ReadInput(in, 8, &got, 0), IoResult::Ok);
    EXPECT_EQ(in[1], 2);

    OpenResult r;
    // The scripted result is bound to this path and access; the handle opened earlier stays
    // usable.
    bus.SetOpenResult(info.devicePath, Access::Read, OpenResult::AccessDenied);
    EXPECT_FALSE(bus.Open(info.devicePath, Access::Read, &r));
    EXPECT_EQ(r, OpenResult::AccessDenied);
    EXPECT_FALSE(bus.Open("\\\\?\\hid#none", Access::None, &r));
    EXPECT_EQ(r, OpenResult::NotFound);

    // A removed interface fails the transfers of the handles left on it.
    EXPECT_TRUE(bus.Remove(info.devicePath));
    EXPECT_FALSE(h->SetFeature(rep, 2));
    EXPECT_EQ(h->ReadInput(in, 8, &got, 50), IoResult::Error);
    EXPECT_TRUE(bus.Enumerate().empty());
}

TEST(FixtureBus, CancelIoEndsAPendingReadOfAnotherThread) {
    FixtureBus bus;  // the system clock: the read would wait without limit
    InterfaceInfo info = FixtureInterface(0x1A2B, 0x0001, 1, 0, 65, 8, 8);
    bus.Add(info, std::make_shared<RecordingModel>());
    auto h = bus.Open(info.devicePath, Access::Read, nullptr);
    // -1 means the read has not returned yet; the loop below relies on no IoResult converting to
    // it.
    std::atomic<int> result{-1};
    std::thread reader([&] {
        uint8_t in[65];
        size_t got;
        result = static_cast<int>(h->ReadInput(in, sizeof in, &got, -1));
    });
    // A cancel only ends a read that is pending, so repeat it until it has.
    while (result.load() == -1) {
        h->CancelIo();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    EXPECT_EQ(result.load(), static_cast<int>(IoResult::Error));
}

TEST(FixtureNotifier, DeliversOnTheUiThreadOnlyToLiveSubscribers) {
    auto d = MakeLocalDispatcher();
    // The dispatcher is process-wide and d is local, so the pointer is cleared at the end of the
    // test, before d is destroyed.
    SetDispatcher(d.get());
    FixtureNotifier notifier;
    FixtureTouchSource touch;
    FixtureBus bus;
    bus.SetNotifier(&notifier);

    std::vector<std::string> seen;
    int keep = notifier.Subscribe([&](const DeviceEvent& e) {
        EXPECT_TRUE(d->IsUiThread());
        seen.push_back(std::to_string(e.kind) + " " + e.interfaceName);
    });
    int gone = notifier.Subscribe([&](const DeviceEvent&) { seen.push_back("unsubscribed"); });
    InterfaceInfo touchIf = FixtureInterface(0x1A2B, 0x0001, 0, 3, 65, 8, 8, "1-2", 0x0D, 0x04);
    auto model = std::make_shared<RecordingModel>();
    // Adding from another thread shows that the event does not run where it was raised; the join
    // makes sure it is already queued before the next step.
    std::thread([&] { bus.Add(touchIf, model); }).join();
    // Removed after the event was raised but before it is delivered: the subscriber must still not
    // be called.
    notifier.Unsubscribe(gone);
    EXPECT_TRUE(seen.empty());
    d->Pump();
    // The text starts with the event kind in decimal: 32768 (0x8000) comes from Add, 32772
    // (0x8004) from Remove.
    EXPECT_EQ(seen, std::vector<std::string>({"32768 " + touchIf.devicePath}));
    bus.Remove(touchIf.devicePath);
    d->Pump();
    EXPECT_EQ(seen.back(), "32772 " + touchIf.devicePath);
    notifier.Unsubscribe(keep);

    std::vector<TouchReport> reports;
    int id = touch.Subscribe([&](const TouchReport& r) { reports.push_back(r); });
    EXPECT_EQ(touch.Subscriptions(), 1);
    // The interface was removed above and is added again so that the touch source can find it on
    // the bus.
    bus.Add(touchIf, model);
    model->QueueInput({0x01, 0x07});
    // Returns how many reports were taken from the bus; the subscriber's result is checked after
    // Pump has run the dispatcher.
    EXPECT_EQ(touch.DeliverPending(bus), 1);
    d->Pump();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].vendorId, 0x1A2B);
    EXPECT_EQ(reports[0].devicePath, touchIf.devicePath);
    EXPECT_EQ(reports[0].data, std::vector<uint8_t>({0x01, 0x07}));
    touch.Unsubscribe(id);
    touch.SetRefuseSubscribe(true);
    // A refused subscription returns -1 instead of an id.
    EXPECT_EQ(touch.Subscribe([](const TouchReport&) {}), -1);
    SetDispatcher(nullptr);
}
