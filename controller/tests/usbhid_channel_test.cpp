/*
 * Drives usbHidCommunication against a simulated HID bus and checks which interface it opens, what
 * it sends and how it takes in touch reports. Tests add interfaces to the bus, call findDevice,
 * and then read the effect back from the bus transcript, from the RecordingModel behind the
 * interface's path, or from the channel's own state. Time is virtual, so pauses and timeouts are
 * compared exactly. Messages for windows wait in the UI dispatcher until a test pumps it. A
 * channel has to be attached before transfers or registration succeed, and several tests end by
 * trying the same calls on a closed one.
 */
#include "controller/usbHidCommunication.h"

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Settings.h"
#include "platform/hid/FixtureBus.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace plat::hid;

namespace {

constexpr uint16_t kVid = 0x1A2B;
constexpr uint16_t kPid = 0x00C1;

// A virtual clock, a UI-thread dispatcher and the fixture services.
class HidChannel : public ::testing::Test {
protected:
    HidChannel() : sc(clock), ui(plat::MakeLocalDispatcher()) { plat::SetDispatcher(ui.get()); }
    // The dispatcher is registered as a raw pointer, so it is withdrawn here, before the member ui
    // that owns it is destroyed.
    ~HidChannel() override { plat::SetDispatcher(nullptr); }

    // Interface 0 with collections 1 to 3 (touch screen last) and the
    // vendor interface 1, as a composite controller shows them.
    void AddComposite(uint16_t pid = kPid, const std::string& port = "1-1.4", uint16_t vid = kVid) {
        for (int col = 1; col <= 3; ++col) {
            uint16_t page = col == 3 ? 0x0D : 0xFF00, usage = col == 3 ? 0x04 : 0x01;
            Add(FixtureInterface(vid, pid, 0, col, 65, 8, 64, port, page, usage));
        }
        Add(FixtureInterface(vid, pid, 1, 0, 1532, 1531, 64, port));
    }
    // Keeps each model under its device path, so a test can find it again with models[PathOf(...)]
    // and inspect what reached that interface. Adding the same path again replaces the map entry.
    std::shared_ptr<RecordingModel> Add(const InterfaceInfo& info, const FixtureOptions& o = {}) {
        auto m = std::make_shared<RecordingModel>();
        hid.bus.Add(info, m, o);
        models[info.devicePath] = m;
        return m;
    }
    std::string PathOf(int mi, int col, const std::string& port = "1-1.4", uint16_t pid = kPid) {
        return FixtureInterface(kVid, pid, mi, col, 0, 0, 0, port).devicePath;
    }

    plat::VirtualClock clock;
    plat::ScopedClock sc;
    std::unique_ptr<plat::Dispatcher> ui;
    ScopedFixtureServices hid;
    std::map<std::string, std::shared_ptr<RecordingModel>> models;
};

// The report is held only by the returned pointer. In calls such as GetIF0Data(Touch(...).get())
// it is gone when the statement ends, so the raw pointer must not be used after the call.
std::shared_ptr<const TouchReport> Touch(uint16_t vid, uint16_t pid, std::vector<uint8_t> data) {
    return std::make_shared<const TouchReport>(TouchReport{vid, pid, "", std::move(data)});
}

}  // namespace

TEST_F(HidChannel, SelectionRules) {
    AddComposite();
    // A second controller of the vendor, single interface, on another port.
    Add(FixtureInterface(kVid, 0x0002, -1, 0, 65, 8, 64, "1-1.41"));

    struct Case {
        const char* what;
        int iIf;
        uint16_t pid;
        // Text that names the port, compared with its case. The closing underscore in "usb&1-1.4_"
        // keeps it from also fitting port 1-1.41.
        std::string filter;
        std::string path;  // "" = stays closed
        int16_t mi;
        // Four lowercase hex digits, filled when the search was made with product id 0; in the
        // other cases it stays empty.
        std::string realPid;
    };
    const Case cases[] = {
        {"touch channel opens collection 3 of interface 0", 0, kPid, "", PathOf(0, 3), 0, ""},
        {"vendor channel opens mi_01", 1, kPid, "", PathOf(1, 0), 1, ""},
        {"product id 0 takes the first of the vendor and records its id", 0, 0, "", PathOf(0, 3), 0, "00c1"},
        {"single interface: no marker", 0, 0x0002, "", PathOf(-1, 0, "1-1.41", 0x0002), -1, ""},
        {"filter selects the port", 0, 0, "usb&1-1.41_", PathOf(-1, 0, "1-1.41", 0x0002), -1, "0002"},
        {"a port is not a prefix of another", 0, 0x0002, "usb&1-1.4_", "", -1, ""},
        {"filter differing in case does not match", 0, kPid, "USB&1-1.4_", "", -1, ""},
        {"no interface of the product", 0, 0x0003, "", "", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbHidCommunication ch(c.iIf, 2, 8, 65, 0);
        ch.findDevice(kVid, c.pid, c.filter);
        EXPECT_EQ(ch.isDeviceAttached(), !c.path.empty());
        EXPECT_FALSE(ch.isDeviceBroken());
        EXPECT_EQ(ch.DevicePath(), c.path);
        if (!c.path.empty()) {
            EXPECT_EQ(ch.get_MI(), c.mi);
        }
        EXPECT_EQ(ch.get_Real_PID(), c.realPid);
    }
}

TEST_F(HidChannel, SingleInterfaceWithCollectionsOpensTheThirdWithoutMarker) {
    for (int col = 1; col <= 3; ++col) Add(FixtureInterface(kVid, kPid, -1, col, 65, 8, 64));
    usbHidCommunication ch(0, 2, 8, 65, 0);
    ch.findDevice(kVid, kPid, "");
    ASSERT_TRUE(ch.isDeviceAttached());
    EXPECT_EQ(ch.DevicePath(), PathOf(-1, 3, "1-1"));
    EXPECT_EQ(ch.get_MI(), -1);
}

TEST_F(HidChannel, OpenOutcomes) {
    AddComposite();
    const std::string touch = PathOf(0, 3), vendor = PathOf(1, 0);

    usbHidCommunication t(0, 2, 8, 65, 0);
    t.findDevice(kVid, kPid, "");
    ASSERT_TRUE(t.isDeviceAttached());
    // Buffers take the interface's lengths; interface 0 reads without access.
    EXPECT_EQ(t.getInBufLen(), 65);
    EXPECT_EQ(t.getOutBufLen(0), 8);
    EXPECT_EQ(t.getFeatureByteLength(), 64);
    // Opening takes two handles, the write handle first and the read handle second, so the
    // transcript index tells them apart.
    auto opens = hid.bus.Transcript(FixtureBus::Op::Open);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].access, Access::Write);
    EXPECT_EQ(opens[1].access, Access::None);
    t.detachUsbDevice();
    EXPECT_FALSE(t.isDeviceAttached());
    EXPECT_EQ(hid.bus.OpenHandles(), 0);

    // The sizes given to the constructor do not last: this channel is built with 65 for input and
    // has 1532 once the interface is open.
    usbHidCommunication v(1, 2, 1531, 65, 0);
    hid.bus.ClearTranscript();
    v.findDevice(kVid, kPid, "");
    ASSERT_TRUE(v.isDeviceAttached());
    EXPECT_EQ(hid.bus.Transcript(FixtureBus::Op::Open)[1].access, Access::Read);
    EXPECT_EQ(v.getInBufLen(), 1532);

    struct Case {
        const char* what;
        Access refused;
        bool reportsError;
        bool broken;
    };
    const Case cases[] = {
        {"write refused: closed", Access::Write, false, false},
        {"read refused: broken", Access::Read, false, true},
        {"opened with an error code: broken", Access::ReadWrite, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureOptions o;
        // The third case names ReadWrite, which neither line matches: both opens are left to
        // succeed, and the reported error code alone makes the channel broken.
        if (c.refused == Access::Write) o.openWrite = OpenResult::AccessDenied;
        if (c.refused == Access::Read) o.openRead = OpenResult::AccessDenied;
        o.openReportsError = c.reportsError;
        hid.bus.Add(FixtureInterface(kVid, kPid, 1, 0, 65, 8, 64, "1-1.4"), models[vendor], o);
        v.findDevice(kVid, kPid, "");
        EXPECT_FALSE(v.isDeviceAttached());
        EXPECT_EQ(v.isDeviceBroken(), c.broken);
        EXPECT_EQ(hid.bus.OpenHandles(), 0);
        EXPECT_FALSE(v.send_bytes(std::vector<uint8_t>(8, 1).data(), 8));
    }
}

// Missing capabilities do not stop the channel from opening, they leave its lengths at 0. Setting
// a feature then fails without a transfer, and getting one throws, since an array of length 0 has
// no room for the report id in its first byte.
TEST_F(HidChannel, CapabilitiesUnavailableGiveZeroLengths) {
    FixtureOptions o;
    o.capsAvailable = false;
    Add(FixtureInterface(kVid, kPid, 1, 0, 65, 8, 64), o);
    usbHidCommunication ch(1, 2, 1531, 65, 0);
    ch.findDevice(kVid, kPid, "");
    ASSERT_TRUE(ch.isDeviceAttached());
    EXPECT_EQ(ch.getInBufLen(), 0);
    EXPECT_EQ(ch.getOutBufLen(), 0);
    EXPECT_EQ(ch.getFeatureByteLength(), 0);
    EXPECT_FALSE(ch.hid_set_feature({0xF0}));
    EXPECT_THROW(ch.hid_get_feature(0xF0), std::out_of_range);
    EXPECT_TRUE(hid.bus.Transcript(FixtureBus::Op::SetFeature).empty());

    // A closed channel cannot read its capabilities either.
    usbHidCommunication closed;
    EXPECT_THROW(closed.hid_get_feature(0xF2), std::out_of_range);
    EXPECT_FALSE(closed.hid_set_feature({0xF2}));
}

TEST_F(HidChannel, SendBytes) {
    AddComposite();
    // The last argument is the pause in milliseconds that a send takes, 3 here against the 0
    // passed in the other tests.
    usbHidCommunication ch(0, 2, 8, 65, 3);
    ch.findDevice(kVid, kPid, "");
    auto model = models[PathOf(0, 3)];
    const uint8_t cmd[6] = {0xF1, 0x00, 0x05, 0x00, 0x01, 0x00};

    // Nothing to send counts as success, more than the 8-byte output length is refused, and
    // neither reaches the device.
    EXPECT_TRUE(ch.send_bytes(cmd, 0));
    EXPECT_FALSE(ch.send_bytes(std::vector<uint8_t>(9, 0).data(), 9));
    EXPECT_TRUE(model->Outputs().empty());

    int64_t t0 = clock.SteadyMs();
    ASSERT_TRUE(ch.send_bytes(cmd, 6));
    EXPECT_EQ(clock.SteadyMs() - t0, 3);  // the channel's pause
    // Short commands are filled up to the output length with 0xFF: 6 bytes get 2 of padding.
    EXPECT_EQ(model->Outputs().back(), std::vector<uint8_t>({0xF1, 0x00, 0x05, 0x00, 0x01, 0x00, 0xFF, 0xFF}));

    // A write that does not complete within 200 ms is cancelled and fails.
    hid.bus.FailTransfer(1, IoResult::Timeout, FixtureBus::Transfer::Output);
    hid.bus.ClearTranscript();
    t0 = clock.SteadyMs();
    EXPECT_FALSE(ch.send_bytes(cmd, 6));
    // 200 ms of waiting for the transfer plus the channel's pause of 3 ms, which a failed write
    // takes too.
    EXPECT_EQ(clock.SteadyMs() - t0, 203);
    EXPECT_EQ(hid.bus.Transcript(FixtureBus::Op::CancelIo).size(), 1u);

    // Synchronous: through a handle of its own, then the write handle again.
    hid.bus.ClearTranscript();
    ASSERT_TRUE(ch.send_bytes_synchronous(cmd, 2));
    EXPECT_EQ(model->Outputs().back(), std::vector<uint8_t>({0xF1, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    std::vector<FixtureBus::Op> ops;
    for (const auto& r : hid.bus.Transcript()) ops.push_back(r.op);
    using Op = FixtureBus::Op;
    // The write handle is cancelled and closed, a second handle carries the one output, and the
    // last Open restores a write handle, which the next send needs.
    EXPECT_EQ(ops, std::vector<Op>({Op::CancelIo, Op::Close, Op::Open, Op::Output, Op::Close, Op::Open}));
    EXPECT_TRUE(ch.send_bytes(cmd, 6));

    ch.detachUsbDevice();
    EXPECT_FALSE(ch.send_bytes(cmd, 6));
    EXPECT_FALSE(ch.send_bytes_synchronous(cmd, 6));
}

TEST_F(HidChannel, FeatureReportsAtTheFeatureLength) {
    AddComposite();
    usbHidCommunication ch(0, 2, 8, 65, 0);
    ch.findDevice(kVid, kPid, "");
    auto model = models[PathOf(0, 3)];

    // Feature reports are filled with zeros, not with 0xFF as outputs are, and one that is too
    // long is cut to 64 bytes instead of being refused.
    ASSERT_TRUE(ch.hid_set_feature({0xF3, 0x04}));
    std::vector<uint8_t> expected(64, 0);
    expected[0] = 0xF3;
    expected[1] = 0x04;
    EXPECT_EQ(model->SetFeatures().back(), expected);
    ASSERT_TRUE(ch.hid_set_feature(std::vector<uint8_t>(100, 0x11)));
    EXPECT_EQ(model->SetFeatures().back().size(), 64u);

    model->SetFeatureReply({0xF2, 0x44, 0x33});
    bool ok = false;
    // The model replies with 3 bytes, yet the result has the full feature length. A refused read
    // returns an array of that length too, so ok is what tells the two apart.
    std::vector<uint8_t> r = ch.hid_get_feature(0xF2, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(r.size(), 64u);
    EXPECT_EQ(r[1], 0x44);
    EXPECT_EQ(r[2], 0x33);

    // A failed read still gives the array with its report id.
    model->RefuseFeature(0xF0, true);
    r = ch.hid_get_feature(0xF0, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(r.size(), 64u);
    EXPECT_EQ(r[0], 0xF0);
}

TEST_F(HidChannel, RawInputCopyGatingAndTake) {
    AddComposite();
    usbHidCommunication ch(0, 2, 8, 65, 0);
    ch.findDevice(kVid, kPid, "");
    int newData = 0;
    ch.add_EventNewData([&](usbHidCommunication* sender) {
        EXPECT_EQ(sender, &ch);
        ++newData;
    });

    // Raw input arrives as WM_INPUT at the registered window, which hands
    // it to the channel.
    std::vector<uint32_t> messages;
    ASSERT_TRUE(ch.RegisterIF0([&](const Message& m) {
        messages.push_back(m.Msg);
        ch.GetIF0Data(m.RawInput.get());
    }));
    EXPECT_TRUE(ch.isRegistered());
    hid.touch.Deliver({kVid, kPid, PathOf(0, 3), {0x01, 0x07, 0x08}});
    // The pump runs the window handler, which passes the report to GetIF0Data; there the data is
    // copied and EventNewData is raised.
    ui->Pump();
    EXPECT_EQ(messages, std::vector<uint32_t>({WM_INPUT}));
    EXPECT_EQ(newData, 1);

    // Taken once per batch: isActive(true) answers true, then false.
    EXPECT_TRUE(ch.isActive());
    EXPECT_TRUE(ch.isActive(true));
    EXPECT_FALSE(ch.isActive(true));

    uint8_t buf[4];
    ASSERT_TRUE(ch.read_bytes(buf, 3));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), std::vector<uint8_t>({0x01, 0x07, 0x08}));
    // Reading empties the buffer, so a second read still succeeds but gives zeros; success alone
    // does not mean that new data came.
    ASSERT_TRUE(ch.read_bytes(buf, 3));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), std::vector<uint8_t>({0, 0, 0}));
    EXPECT_FALSE(ch.read_bytes(std::vector<uint8_t>(66).data(), 66));
    EXPECT_TRUE(ch.read_bytes(buf, 0));

    struct Case {
        const char* what;
        uint16_t vid, pid;
        bool copied;
    };
    const Case cases[] = {
        {"our controller", kVid, kPid, true},
        {"another vendor with our product id", 0x0EEF, kPid, false},
        {"another product of our vendor", kVid, 0x0002, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newData = 0;
        // Both ids are compared with those given to findDevice, and a report that does not match
        // neither raises the event nor marks the channel active.
        ch.GetIF0Data(Touch(c.vid, c.pid, {0x01, 0x55}).get());
        EXPECT_EQ(newData, c.copied ? 1 : 0);
        EXPECT_EQ(ch.isActive(true), c.copied);
    }
    ch.GetIF0Data(Touch(kVid, kPid, {}).get());
    ch.GetIF0Data(nullptr);
    EXPECT_FALSE(ch.isActive());

    // Copying disabled: reports are ignored.
    ASSERT_TRUE(ch.UnregisterIF0());
    EXPECT_FALSE(ch.isRegistered());
    ch.GetIF0Data(Touch(kVid, kPid, {0x01, 0x55}).get());
    EXPECT_FALSE(ch.isActive());

    // Opened with product id 0: every product of the vendor is accepted.
    usbHidCommunication any(0, 2, 8, 65, 0);
    any.findDevice(kVid, 0, "");
    ASSERT_TRUE(any.RegisterIF0([](const Message&) {}));
    // Product 0x0777 is not the one that was opened: the 0 passed to findDevice rules here, not
    // the product id found by the search. The vendor still has to match.
    any.GetIF0Data(Touch(kVid, 0x0777, {0x01}).get());
    EXPECT_TRUE(any.isActive(true));
    any.GetIF0Data(Touch(0x0EEF, 0x0777, {0x01}).get());
    EXPECT_FALSE(any.isActive(true));

    // A closed channel does not register.
    usbHidCommunication closed;
    EXPECT_FALSE(closed.RegisterIF0([](const Message&) {}));
    EXPECT_FALSE(closed.UnregisterIF0());
}

TEST_F(HidChannel, ManufacturerStringRules) {
    // At most 64 characters are kept: the case that appends "bc" gives the device 66 and loses the
    // last two.
    std::u16string sixtyFour(64, u'a');
    struct Case {
        const char* what;
        std::u16string device;
        std::string expected;
    };
    const Case cases[] = {
        {"plain text", u"Maker Inc", "Maker Inc"},
        {"Latin-1 text decoded to UTF-8", u"Mak\u00e9r", "Mak\xc3\xa9r"},
        {"a character above 0xFF empties the text", u"Ma\u4e00ker", ""},
        {"no terminator: all 64 characters", sixtyFour + u"bc", std::string(64, 'a')},
        {"no string", u"", ""},
    };
    const std::string path = PathOf(1, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hid.bus.Clear();
        Add(FixtureInterface(kVid, kPid, 1, 0, 65, 8, 64, "1-1.4"))->SetStrings(c.device, u"Pad   ");
        usbHidCommunication ch(1, 2, 8, 65, 0);
        ch.findDevice(kVid, kPid, "");
        ASSERT_TRUE(ch.isDeviceAttached());
        EXPECT_EQ(ch.GetManufacturerString(), c.expected);
        std::vector<std::string> list = ch.listInstalledHidDevices();
        ASSERT_EQ(list.size(), 1u);
        // The list applies the same manufacturer rules, so a text that was emptied leaves nothing
        // between its commas, and the product's trailing spaces are trimmed.
        EXPECT_EQ(list[0], "1a2b,00c1," + c.expected + ",Pad");
    }
    usbHidCommunication closed;
    EXPECT_EQ(closed.GetManufacturerString(), "");
}

TEST_F(HidChannel, ListInstalledHidDevices) {
    AddComposite();
    FixtureOptions locked;
    // When even an open without access is refused, the strings cannot be read and appear as
    // Unknown; the ids are still listed.
    locked.openNone = OpenResult::AccessDenied;
    Add(FixtureInterface(0x0EEF, 0x0005, -1, 0, 9, 0, 0, "2-1"), locked);
    usbHidCommunication ch;
    std::vector<std::string> list = ch.listInstalledHidDevices();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], "1a2b,00c1,Manufacturer,Product");
    EXPECT_EQ(list[4], "0eef,0005,Unknown,Unknown");

    InterfaceInfo odd = FixtureInterface(0x0EEF, 0x0006, -1, 0, 9, 0, 0, "2-2");
    // One hardware id without vendor and product parts turns the whole list into a single n/a
    // entry, dropping the 5 good ones.
    odd.hardwareId = "hid\\something";
    Add(odd);
    EXPECT_EQ(ch.listInstalledHidDevices(), std::vector<std::string>({"n/a,n/a,n/a"}));
}

// An empty manufacturer string makes the channel treat the device as asleep: it raises the start
// event, probes with feature report 0xF3 up to two times and raises the stop event, whether or not
// a probe was answered.
TEST_F(HidChannel, WakeUpDevice) {
    AddComposite();
    usbHidCommunication ch(0, 2, 8, 65, 0);
    ch.findDevice(kVid, kPid, "");
    auto model = models[PathOf(0, 3)];
    std::vector<std::string> events;
    ch.add_EventStartWakingUp([&](usbHidCommunication*) { events.push_back("start"); });
    ch.add_EventStopWakingUp([&](usbHidCommunication*) { events.push_back("stop"); });

    // Awake: the manufacturer string answers at once.
    EXPECT_TRUE(ch.WakeUp_Device());
    EXPECT_TRUE(events.empty());

    // Asleep: the 0xF3 probe answers on the first try.
    model->SetStrings(u"", u"");
    int64_t t0 = clock.SteadyMs();
    EXPECT_TRUE(ch.WakeUp_Device());
    EXPECT_EQ(events, std::vector<std::string>({"start", "stop"}));
    EXPECT_EQ(clock.SteadyMs() - t0, 100 + 2 * 100 + 100);
    std::vector<uint8_t> probe(64, 0);
    probe[0] = 0xF3;
    probe[1] = 0x04;
    EXPECT_EQ(model->SetFeatures().back(), probe);

    // Never answers: two probes, then false.
    model->RefuseFeature(0xF3, true);
    events.clear();
    size_t before = model->SetFeatures().size();
    t0 = clock.SteadyMs();
    EXPECT_FALSE(ch.WakeUp_Device());
    EXPECT_EQ(model->SetFeatures().size() - before, 2u);
    // Both sleeping runs share 100 + 2 * 100 = 300 ms. An answered probe adds 100, for 400 above;
    // each refused one adds 300, so two of them make 900 here.
    EXPECT_EQ(clock.SteadyMs() - t0, 100 + 2 * 100 + 2 * (100 + 200));
    EXPECT_EQ(events, std::vector<std::string>({"start", "stop"}));

    usbHidCommunication closed;
    EXPECT_FALSE(closed.WakeUp_Device());
}

TEST_F(HidChannel, DeviceChangeMessages) {
    usbHidCommunication ch;
    struct Case {
        uint32_t msg, event;
        bool handled;
    };
    const Case cases[] = {
        {WM_DEVICECHANGE, 0x8000, true}, {WM_DEVICECHANGE, 0x8003, true},  {WM_DEVICECHANGE, 0x8004, true},
        {WM_DEVICECHANGE, 0x0018, true}, {WM_DEVICECHANGE, 0x8001, false}, {WM_INPUT, 0x8000, false},
    };
    // The event code counts only under WM_DEVICECHANGE: 0x8000 is handled there but not with
    // WM_INPUT.
    for (const Case& c : cases) {
        Message m;
        m.Msg = c.msg;
        m.WParam = c.event;
        EXPECT_EQ(ch.handleDeviceChangeMessages(m, kVid, kPid), c.handled) << std::hex << c.msg << " " << c.event;
    }

    // Registered windows get the bus's arrivals and removals on the UI thread.
    std::vector<Message> got;
    ch.requestDeviceNotificationsToForm([&](const Message& m) { got.push_back(m); });
    AddComposite();
    hid.bus.Remove(PathOf(1, 0));
    hid.notifier.Raise({DeviceEvent::ConfigChanged, ""});
    EXPECT_TRUE(got.empty());
    ui->Pump();
    // Four arrivals, one for each interface of the composite, then the removal and the
    // configuration change, in the order they were raised.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].WParam, DBT_DEVICEARRIVAL);
    ASSERT_TRUE(got[0].Header);
    EXPECT_EQ(got[0].Header->deviceType, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(got[0].Header->name, PathOf(0, 1));
    EXPECT_EQ(got[4].WParam, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(got[4].Header->name, PathOf(1, 0));
    EXPECT_EQ(got[5].WParam, DBT_CONFIGCHANGED);
    EXPECT_FALSE(got[5].Header);
    for (const Message& m : got) EXPECT_TRUE(ch.handleDeviceChangeMessages(m, 0, 0));
}

TEST_F(HidChannel, IsDeviceStableChecksTheOpenedInterface) {
    // Two controllers of the vendor; the first one's node is not started.
    AddComposite(kPid, "1-1");
    AddComposite(kPid, "1-2");
    hid.bus.SetNodeStatus(PathOf(0, 3, "1-1"), 0x01802000);
    usbHidCommunication ch(0, 2, 8, 65, 0);
    // The controller that is not started was added first, so a check of the vendor's first device
    // instead of the opened one would give false here.
    ch.findDevice(kVid, 0, "usb&1-2_");
    ASSERT_TRUE(ch.isDeviceAttached());
    EXPECT_TRUE(ch.IsDeviceStable());

    ch.findDevice(kVid, 0, "usb&1-1_");
    EXPECT_FALSE(ch.IsDeviceStable());
    // A node without any status counts as not stable, like one that is not started.
    hid.bus.SetNodeStatus(PathOf(0, 3, "1-1"), std::nullopt);
    EXPECT_FALSE(ch.IsDeviceStable());
    ch.detachUsbDevice();
    EXPECT_FALSE(ch.IsDeviceStable());
}

TEST_F(HidChannel, CtrlDeviceStatusChangesTheFirstCandidate) {
    // The candidate vendors are hex, with or without 0x. 0x0eef has no device on the bus, so the
    // first call finds its match in 1A2B, where interface 1 exists.
    plat::SetSettings(plat::Settings::FromText("[Controllers]\nVendorId1 = 0x0eef\nVendorId2 = 1A2B\n"));
    Add(FixtureInterface(0x0123, 0x0001, 0, 1, 9, 0, 0, "3-1"));
    AddComposite();
    usbHidCommunication ch;
    int64_t t0 = clock.SteadyMs();
    ch.CtrlDeviceStatus(false, 1, 0x0001, 0x0001);
    EXPECT_EQ(hid.bus.StartRequests(),
              (std::vector<std::pair<std::string, bool>>{{"hid\\vid_1a2b&pid_00c1&rev_0100&mi_01", false}}));
    EXPECT_EQ(clock.SteadyMs() - t0, 500);

    // The default pair is the last candidate; nothing matches: no change.
    ch.CtrlDeviceStatus(true, 0, 0x0123, 0x0001);
    // The composite has an interface 0 too, but the device on port 3-1 was added first and gets
    // the request.
    EXPECT_EQ(hid.bus.StartRequests().back(),
              std::make_pair(std::string("hid\\vid_0123&pid_0001&rev_0100&mi_00&col01"), true));
    size_t n = hid.bus.StartRequests().size();
    ch.CtrlDeviceStatus(true, 5, 0x0999, 0x0001);
    EXPECT_EQ(hid.bus.StartRequests().size(), n);
    // The fixture does not reset the settings, so the vendor list is cleared here to keep it out
    // of later tests.
    plat::SetSettings(plat::Settings::FromText(""));
}
