// kvx-sim's server in-process with the socket backend of the HID bus as its
// client: what a program sees of the simulated controllers through the
// socket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/Dispatcher.h"
#include "platform/hid/FixtureBus.h"
#include "platform/hid/SimProtocol.h"
#include "platform/hid/SocketBus.h"
#include "platform/tests/ScratchDir.h"
#include "simulator/SimServer.h"
#include "simulator/tests/SimTestSupport.h"

namespace {

using namespace plat::hid;
using sim::Bytes;

// Pump the UI thread's queue until pred holds (real time: the server runs
// on the machine's clock).
bool PumpUntil(const std::function<bool()>& pred, int ms = 10000) {
    // The steady clock keeps the deadline free of changes to the wall clock. The condition is
    // tested before the deadline, so it is tried at least once even with ms 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The callbacks of the tests fill plain vectors without a lock, which holds only while
        // they run inside this Pump, on the thread that also evaluates pred.
        plat::dispatcher().Pump();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The server is built with the fixture but not started, so a test can add its controllers,
// interfaces and open results first and then call Serve. A running server accepts additions too,
// as the test of the transfer lists shows.
class SimNet : public ::testing::Test {
protected:
    void SetUp() override { simtest::UseSettings(); }

    void Serve() {
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        services = MakeSocketServices(server.socketPath());
    }

    // A result other than Ok is recorded without ending the test, so the handle may be null and
    // callers assert it before use. Tests that want another outcome call services.bus->Open
    // themselves.
    std::unique_ptr<Handle> Open(const std::string& path, Access access = Access::ReadWrite) {
        OpenResult r;
        auto h = services.bus->Open(path, access, &r);
        EXPECT_EQ(r, OpenResult::Ok);
        return h;
    }

    // The id goes into byte 0 before the call, so len must be at least 1. An empty result stands
    // for a failed transfer; a successful one has len bytes.
    Bytes Feature(Handle& h, uint8_t id, size_t len) {
        Bytes b(len, 0);
        b[0] = id;
        return h.GetFeature(b.data(), b.size()) ? b : Bytes{};
    }

    // The order of these members matters: they are destroyed in reverse, so the client services go
    // first, then the server, and the folder that holds the socket last.
    plattest::ScratchDir dir;
    sim::SimServer server{{dir / "sim.sock"}};
    Services services;
};

TEST_F(SimNet, EnumeratesOpensAndReadsTheControllerItServes) {
    sim::ServedController spec;
    spec.profile = sim::Profile::FamilyS(0x13302025);
    // These two values come back at the end of the feature round trip below.
    spec.rows = {{"XMLS_ID1", 0x0012}, {"XMLS_ID2", 0xABCD}};
    sim::SimController& c = server.Add(spec);
    Serve();

    const auto list = services.bus->Enumerate();
    // Ending here on a wrong count keeps PortInfo(i) within the ports in the loop. The loop also
    // fixes the order: the client lists the interfaces in port order.
    ASSERT_EQ(list.size(), c.PortCount());
    for (size_t i = 0; i < list.size(); ++i) {
        const InterfaceInfo want = c.PortInfo(i);
        EXPECT_EQ(list[i].hardwareId, want.hardwareId);
        EXPECT_EQ(list[i].devicePath, want.devicePath);
        EXPECT_EQ(list[i].interfaceNumber, want.interfaceNumber);
        EXPECT_EQ(list[i].featureReportLength, want.featureReportLength);
        EXPECT_EQ(list[i].inputReportLength, want.inputReportLength);
    }
    const InterfaceInfo touch = c.PortInfo(simtest::Touch(c));
    EXPECT_EQ(services.bus->NodeStatus(touch.devicePath), kStableNodeStatus);
    // An unknown path gives no status at all, which is distinct from a status that reports
    // trouble.
    EXPECT_EQ(services.bus->NodeStatus("\\\\?\\hid#none"), std::nullopt);

    auto h = Open(touch.devicePath);
    ASSERT_TRUE(h);
    Caps caps;
    ASSERT_TRUE(h->GetCapabilities(&caps));
    EXPECT_EQ(caps.usagePage, 0x0D);
    EXPECT_EQ(caps.featureReportLength, touch.featureReportLength);

    // Identification: the firmware id in bytes 1-4 of report 0xF2.
    Bytes f2 = Feature(*h, 0xF2, caps.featureReportLength);
    ASSERT_FALSE(f2.empty());
    // The id is stored low byte first, so bytes 1 to 4 hold 25 20 30 13.
    EXPECT_EQ(proto::GetLe(f2, 1, 4), 0x13302025u);

    // A feature round trip: report 6 opens the read of the configuration
    // image, report 7 carries its first rows (chip, address, value words).
    Bytes open(caps.featureReportLength, 0);
    open[0] = 6;
    open[1] = 0x61;
    // Writes 12 as four bytes at offset 4: two rows of three 16-bit words take 2 x 6 = 12 bytes.
    proto::PutLe(open, 4, 12, 4);
    ASSERT_TRUE(h->SetFeature(open.data(), open.size()));
    Bytes r7 = Feature(*h, 7, caps.featureReportLength);
    ASSERT_FALSE(r7.empty());
    // Rows start at byte 8 and take 6 bytes, with the value as the third word: the first value is
    // at 8 + 4 = 12, the second at 8 + 6 + 4 = 18.
    EXPECT_EQ(proto::GetLe(r7, 8 + 4, 2), 0x0012u);
    EXPECT_EQ(proto::GetLe(r7, 8 + 10, 2), 0xABCDu);

    // A report id the device does not know fails, as on the device.
    EXPECT_TRUE(Feature(*h, 0x3E, caps.featureReportLength).empty());

    // The 0xEE filling proves that the zero in text[1] was written by the call. The text is UTF-16
    // with the low byte first, so 'S' and 'i' are two bytes apart.
    std::vector<uint8_t> text(8, 0xEE);
    ASSERT_TRUE(h->GetProductString(text.data(), text.size()));
    EXPECT_EQ(text[0], 'S');
    EXPECT_EQ(text[1], 0);
    EXPECT_EQ(text[2], 'i');
}

TEST_F(SimNet, OutputReachesTheModelAndInputReachesEveryHandle) {
    // The test keeps its own reference to the model, to look at what arrived and to queue input
    // while the server uses it.
    auto model = std::make_shared<RecordingModel>();
    const InterfaceInfo info = FixtureInterface(0x1A2B, 0x0001, 1, 0, 65, 65, 0);
    server.AddInterface(info, model);
    Serve();

    auto a = Open(info.devicePath);
    auto b = Open(info.devicePath, Access::Read);
    ASSERT_TRUE(a && b);
    const uint8_t out[] = {0, 0x10, 0xFF};
    EXPECT_EQ(a->WriteOutput(out, sizeof out, 10000), IoResult::Ok);
    // Checked without waiting: WriteOutput may return Ok only once the model has the report. All
    // three bytes arrive, the leading 0 included.
    ASSERT_EQ(model->Outputs().size(), 1u);
    EXPECT_EQ(model->Outputs()[0], Bytes(out, out + sizeof out));

    uint8_t buf[65];
    // Preset to a value no read here gives, so the check below shows that a timeout sets the
    // length to 0.
    size_t got = 99;
    EXPECT_EQ(a->ReadInput(buf, sizeof buf, &got, 30), IoResult::Timeout);
    EXPECT_EQ(got, 0u);

    // A report taken for one reader is kept for the other handle too.
    model->QueueInput({0, 1, 2, 3});
    // The order shows the separate queues: a takes the report first, and b then reads with a wait
    // of 0, which succeeds only if its own copy is already there.
    ASSERT_EQ(a->ReadInput(buf, sizeof buf, &got, 10000), IoResult::Ok);
    EXPECT_EQ(Bytes(buf, buf + got), Bytes({0, 1, 2, 3}));
    // Four bytes are queued and two fit. The rest is dropped, not kept as a further report: the
    // unlimited read below finds nothing to return.
    ASSERT_EQ(b->ReadInput(buf, 2, &got, 0), IoResult::Ok);  // cut to the caller's buffer
    EXPECT_EQ(Bytes(buf, buf + got), Bytes({0, 1}));

    // A read without limit ends when the handle's I/O is cancelled.
    std::atomic<int> result{-1};
    std::thread reader([&] {
        uint8_t rb[65];
        size_t n;
        result = static_cast<int>(b->ReadInput(rb, sizeof rb, &n, -1));
    });
    // Gives the thread time to get into the read, so that the cancel meets a waiting read and the
    // check of -1 means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.load(), -1);
    b->CancelIo();
    // The thread uses b and result by reference, so it must have ended before either is read for
    // the last time or goes away.
    reader.join();
    EXPECT_EQ(result.load(), static_cast<int>(IoResult::Error));

    // The handle still works after the cancel.
    model->QueueInput({0, 9});
    EXPECT_EQ(b->ReadInput(buf, sizeof buf, &got, 10000), IoResult::Ok);
}

TEST_F(SimNet, OpensGiveTheirOutcomes) {
    auto model = std::make_shared<RecordingModel>();
    // The two calls differ in their third argument alone, and the test relies on that giving two
    // device paths: the denial set for one must not reach the other.
    const InterfaceInfo plain = FixtureInterface(0x1A2B, 0x0001, 0, 0, 9, 9, 9, "2-1");
    const InterfaceInfo erring = FixtureInterface(0x1A2B, 0x0001, 1, 0, 9, 9, 9, "2-1");
    FixtureOptions reportsError;
    reportsError.openReportsError = true;
    server.AddInterface(plain, model);
    server.AddInterface(erring, model, reportsError);
    // Only Write is denied here, yet the table expects ReadWrite to be denied too, since it
    // includes writing. Read stays open.
    server.SetOpenResult(plain.devicePath, Access::Write, OpenResult::AccessDenied);
    Serve();

    // The result and the handle are separate columns because neither follows from the other: the
    // erring interface reports Error and still hands out a handle.
    struct Case {
        std::string path;
        Access access;
        OpenResult result;
        bool handle;
    } cases[] = {
        {plain.devicePath, Access::Read, OpenResult::Ok, true},
        {plain.devicePath, Access::Write, OpenResult::AccessDenied, false},
        {plain.devicePath, Access::ReadWrite, OpenResult::AccessDenied, false},
        {erring.devicePath, Access::None, OpenResult::Error, true},
        {"\\\\?\\hid#vid_1a2b&pid_9999#x#" + std::string(kHidClassGuid), Access::Read, OpenResult::NotFound, false},
    };
    for (const Case& c : cases) {
        // Preset to Ok so that the rows with another result prove that Open wrote it.
        OpenResult r = OpenResult::Ok;
        auto h = services.bus->Open(c.path, c.access, &r);
        EXPECT_EQ(r, c.result) << c.path << " access " << static_cast<int>(c.access);
        EXPECT_EQ(h != nullptr, c.handle) << c.path;
    }
}

TEST_F(SimNet, RestartIsSeenAsRemovalThenArrival) {
    sim::SimController& c = server.Add(sim::Profile::FamilyS(0x13302025));
    // The server runs in real time, so short delays keep the test quick.
    c.lifecycle().leaveDelayMs = 10;
    c.lifecycle().returnDelayMs = 40;
    Serve();
    std::vector<DeviceEvent> events;
    // Subscribed before the restart, or the first removals could be missed and the indexes below
    // would be off.
    services.notifier->Subscribe([&](const DeviceEvent& e) { events.push_back(e); });
    const std::string touch = c.PortInfo(simtest::Touch(c)).devicePath;
    auto h = Open(touch);
    ASSERT_TRUE(h);

    c.Restart();
    // Each port gives one removal and one arrival. Waiting for both sets also keeps the indexes in
    // the loop within the vector.
    ASSERT_TRUE(PumpUntil([&] { return events.size() >= 2 * c.PortCount(); }));
    // All removals come before the first arrival, both in port order: with two ports, events 0 and
    // 1 are removals and events 2 and 3 the arrivals of the same ports.
    for (size_t i = 0; i < c.PortCount(); ++i) {
        EXPECT_EQ(events[i].kind, DeviceEvent::RemoveComplete);
        EXPECT_EQ(events[i].interfaceName, c.PortInfo(i).devicePath);
        EXPECT_EQ(events[c.PortCount() + i].kind, DeviceEvent::Arrival);
        EXPECT_EQ(events[c.PortCount() + i].interfaceName, c.PortInfo(i).devicePath);
    }
    // The handle of before the restart is dead; a new one works.
    EXPECT_TRUE(Feature(*h, 0xF2, 258).empty());
    // The path is the same as before the restart; only the handle has to be renewed.
    auto again = Open(touch);
    ASSERT_TRUE(again);
    EXPECT_FALSE(Feature(*again, 0xF2, 258).empty());
}

TEST_F(SimNet, StoppingAndStartingTheDeviceRemovesAndReturnsIt) {
    // With false as the second argument the controller has a single interface, so each stop or
    // start gives exactly one event.
    sim::SimController& c = server.Add(sim::Profile::FamilyS(0x13302025, false));
    Serve();
    std::vector<DeviceEvent> events;
    services.notifier->Subscribe([&](const DeviceEvent& e) { events.push_back(e); });
    const InterfaceInfo info = c.PortInfo(0);

    // The device is addressed by its hardware id, not by the device path that Open takes.
    ASSERT_TRUE(services.bus->SetDeviceStarted(info.hardwareId, false));
    ASSERT_TRUE(PumpUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].kind, DeviceEvent::RemoveComplete);
    EXPECT_TRUE(services.bus->Enumerate().empty());
    ASSERT_TRUE(services.bus->SetDeviceStarted(info.hardwareId, true));
    ASSERT_TRUE(PumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1].kind, DeviceEvent::Arrival);
    EXPECT_EQ(services.bus->Enumerate().size(), 1u);
    // An id that matches no device is answered with false.
    EXPECT_FALSE(services.bus->SetDeviceStarted("hid\\vid_0000&pid_0000&rev_0000", false));
}

TEST_F(SimNet, TouchReportsOfTheTouchCollectionAreDelivered) {
    sim::SimController& c = server.Add(sim::Profile::FamilyS(0x13302025));
    Serve();
    std::vector<TouchReport> got;
    const int id = services.touchSource->Subscribe([&](const TouchReport& r) { got.push_back(r); });
    ASSERT_GE(id, 0);
    EXPECT_EQ(services.touchSource->Subscriptions(), 1);

    // No handle is opened in this test: the subscription alone brings the report. Its first byte,
    // the report id, stays part of the data.
    c.QueueInput(sim::Port::Touch, Bytes{1, 0x07, 0x10, 0x20});
    ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].vendorId, simtest::kVid);
    EXPECT_EQ(got[0].devicePath, c.PortInfo(simtest::Touch(c)).devicePath);
    EXPECT_EQ(got[0].data, Bytes({1, 0x07, 0x10, 0x20}));

    services.touchSource->Unsubscribe(id);
    EXPECT_EQ(services.touchSource->Subscriptions(), 0);
    c.QueueInput(sim::Port::Touch, Bytes{1, 0x08});
    // The absence of a report cannot be polled for, so the test waits a fixed time and pumps once;
    // a report still delivered after Unsubscribe would then raise the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    plat::dispatcher().Pump();
    EXPECT_EQ(got.size(), 1u);
}

// A raw connection to the server, for frames no client would send.
int RawConnect(const std::string& path) {
    // The caller owns the returned descriptor and closes it; -1 means that no connection was made.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds. The structure was zeroed, so the path
    // stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // If the server keeps a connection open, recv gives up after two seconds with -1 and the case
    // fails instead of hanging the test.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

TEST_F(SimNet, MalformedFramesCloseOnlyTheirConnection) {
    namespace sp = plat::hid::simproto;
    server.AddInterface(FixtureInterface(0x1A2B, 0x0001, -1, 0, 9, 9, 9), std::make_shared<RecordingModel>());
    Serve();
    // Connects the well-behaved client before the bad frames are sent, so the same check at the
    // end shows that it was left alone.
    ASSERT_EQ(services.bus->Enumerate().size(), 1u);

    auto frame = [](sp::Msg type, const std::function<void(sp::Writer&)>& body) {
        sp::Writer w(type, 7);
        body(w);
        return w.Frame();
    };
    // The raw strings are given their length because they contain zero bytes, at which a plain
    // literal would end. In the second, 02 00 00 00 announces a length of 2. The text case
    // announces 1000 bytes and sends one.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"oversized length", std::string("\xff\xff\xff\x7f", 4) + std::string(64, 'x')},
        {"length below the header", std::string("\x02\x00\x00\x00\x01\x00", 6)},
        {"unknown type", frame(static_cast<sp::Msg>(0x33), [](sp::Writer&) {})},
        {"event sent to the server", frame(sp::Msg::DeviceEvent, [](sp::Writer& w) { w.U32(0x8000).Text("x"); })},
        {"text longer than its frame", frame(sp::Msg::Open, [](sp::Writer& w) { w.U32(1000).U8('a'); })},
        {"bytes left over", frame(sp::Msg::Enumerate, [](sp::Writer& w) { w.U8(0); })},
        {"access out of range", frame(sp::Msg::Open, [](sp::Writer& w) { w.Text("p").U8(9); })},
        {"read longer than any report", frame(sp::Msg::Read, [](sp::Writer& w) { w.U32(1).U32(1u << 30).I32(0); })},
    };
    // Every case gets a fresh connection, since the one before it is expected to be closed.
    for (const Case& c : cases) {
        int fd = RawConnect(server.socketPath());
        ASSERT_GE(fd, 0);
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test program.
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        char b;
        // Only 0, an orderly close, passes: a reply would give 1, a timeout or a reset -1.
        EXPECT_EQ(::recv(fd, &b, 1, 0), 0) << c.what << ": the server must close the connection";
        ::close(fd);
    }
    // The connection of the well-behaved client was not touched.
    EXPECT_EQ(services.bus->Enumerate().size(), 1u);
}

TEST(SimNetPeer, AConnectionOfAnotherUserIsRefused) {
    plattest::ScratchDir dir;
    // Naming a user id other than its own makes this process the stranger, so no second account is
    // needed.
    sim::SimServer server({dir / "sim.sock", ::geteuid() + 1});
    server.AddInterface(FixtureInterface(0x1A2B, 0x0001, -1, 0, 9, 9, 9), std::make_shared<RecordingModel>());
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    Services s = MakeSocketServices(server.socketPath());
    // An interface is being served, so the empty list can only come from the refusal.
    EXPECT_TRUE(s.bus->Enumerate().empty());
    EXPECT_EQ(server.Connections(), 0u);
}

TEST(SimNetSocket, LivesInAPrivateFolderAndIsRemovedOnStop) {
    plattest::ScratchDir dir;
    std::string error;
    // A folder others may enter is refused.
    ::mkdir((dir / "open").c_str(), 0755);
    ::chmod((dir / "open").c_str(), 0755);
    {
        // The chmod after mkdir is needed because the umask can take bits from the mode given to
        // mkdir; the folder must really be 0755 here.
        sim::SimServer server({dir / "open/sim.sock"});
        EXPECT_FALSE(server.Start(&error));
        EXPECT_NE(error.find("0700"), std::string::npos) << error;
    }
    // A file in the way is not replaced; a socket left behind by a server
    // that is gone is.
    const std::string path = dir / "sim.sock";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fclose(f);
    }
    {
        sim::SimServer server({path});
        EXPECT_FALSE(server.Start(&error));
        // The refused start must leave the file in place. It is then unlinked to free the path for
        // the bind in the next block.
        EXPECT_EQ(::access(path.c_str(), F_OK), 0);
        ::unlink(path.c_str());
    }
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // bind creates the socket file and close does not remove it, which is the state a killed
        // server leaves behind.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        sim::SimServer server({path});
        EXPECT_TRUE(server.Start(&error)) << error;
    }
    // A missing folder is made, private.
    sim::SimServer first({dir / "made/sim.sock"});
    ASSERT_TRUE(first.Start(&error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "made").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second server does not take a live socket.
    sim::SimServer second({first.socketPath()});
    // Unlike the leftover socket above, this one still has a server behind it. The message tells
    // this refusal from the others.
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find("another server"), std::string::npos) << error;

    first.AddInterface(FixtureInterface(0x1A2B, 0x0001, -1, 0, 9, 9, 9), std::make_shared<RecordingModel>());
    Services s = MakeSocketServices(first.socketPath());
    std::vector<DeviceEvent> events;
    s.notifier->Subscribe([&](const DeviceEvent& e) { events.push_back(e); });
    // The client must have seen the interface before Stop, or the empty list at the end would
    // prove nothing.
    ASSERT_EQ(s.bus->Enumerate().size(), 1u);
    first.Stop();
    EXPECT_NE(::access(first.socketPath().c_str(), F_OK), 0);
    // The clients were told the interfaces went away.
    ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].kind, DeviceEvent::RemoveComplete);
    EXPECT_TRUE(s.bus->Enumerate().empty());
}

}  // namespace

namespace {

// Feature reports in the order the device got them; the transfer numbered
// failAt (from 0) fails, and every later one too. Reads answer their id
// and their number, and the read numbered damagedAt a data byte its sum
// field does not count.
class CountingModel : public DeviceModel {
public:
    // Both numbers count sets and gets together. The lists used here have five transfers, so 99
    // means never.
    CountingModel(size_t failAt, size_t damagedAt) : m_failAt(failAt), m_damagedAt(damagedAt) {}
    bool OnOutput(const std::vector<uint8_t>&) override { return false; }
    bool OnSetFeature(const std::vector<uint8_t>& report) override { return Take("set", report[0]); }
    bool OnGetFeature(std::vector<uint8_t>& report) override {
        if (!Take("get", report[0])) return false;
        // Take has already logged this read, so the number counts from 1: the second transfer
        // answers 2.
        report[1] = static_cast<uint8_t>(seen.size());
        if (seen.size() - 1 == m_damagedAt) report[8] = 1;
        return true;
    }
    std::optional<std::vector<uint8_t>> TakeInput() override { return std::nullopt; }
    std::u16string Manufacturer() override { return u"M"; }
    std::u16string Product() override { return u"P"; }
    std::vector<std::string> seen;

private:
    // The transfer is logged before its outcome is decided, so a failed one is in the log too:
    // failAt 2 gives three entries and two successes.
    bool Take(const char* kind, uint8_t id) {
        seen.push_back(std::string(kind) + " " + std::to_string(id));
        return seen.size() - 1 < m_failAt;
    }
    size_t m_failAt;
    size_t m_damagedAt;
};

}  // namespace

// A list of feature transfers over the socket is one request, and it ends
// exactly where the same list run one by one on the fixture bus ends: the
// device gets the same reports in the same order, the failed one last, and
// the reads before it carry their replies. A read whose reply fails its
// sum check fails there too, before anything after it is sent.
TEST_F(SimNet, AListOfFeatureTransfersEndsAtItsFirstFailureAsOneByOne) {
    const InterfaceInfo info = FixtureInterface(0x1A2B, 0x0001, 1, 0, 0, 0, 9);
    // done is the count of transfers that succeeded, seen the count the device got. In {99, 3, 3,
    // 4} the read numbered 3 reaches the device, so seen is 4, but its damaged reply does not
    // count as done.
    struct Case {
        size_t failAt;
        size_t damagedAt;
        size_t done;
        size_t seen;
    } cases[] = {{99, 99, 5, 5}, {0, 99, 0, 1}, {2, 99, 2, 3}, {4, 99, 4, 5}, {99, 3, 3, 4}, {99, 1, 1, 2}};
    Serve();
    for (const Case& c : cases) {
        auto overSocket = std::make_shared<CountingModel>(c.failAt, c.damagedAt);
        auto oneByOne = std::make_shared<CountingModel>(c.failAt, c.damagedAt);
        // Every round uses the same device path, so the interface is removed again at the end of
        // the round.
        server.AddInterface(info, overSocket);
        FixtureBus fixture;
        fixture.Add(info, oneByOne);
        auto socketHandle = Open(info.devicePath);
        auto readHandle = Open(info.devicePath, Access::Read);
        OpenResult r;
        auto fixtureHandle = fixture.Open(info.devicePath, Access::ReadWrite, &r);
        ASSERT_TRUE(socketHandle && readHandle && fixtureHandle);

        auto list = [](Handle* reads) {
            std::vector<FeatureTransfer> l;
            for (uint8_t id : {6, 7, 8, 7, 6}) {
                // The reference is valid only until the next emplace_back, so it is not used
                // beyond this pass.
                FeatureTransfer& t = l.emplace_back();
                t.handle = id == 7 ? reads : nullptr;
                t.get = id == 7;
                t.intactShare = t.get ? 1 : 0;
                t.report = Bytes(9, 0);
            }
            // Sets get an id from their position, 6, 8 and 10, so the logs would show a swapped or
            // repeated one. Of the ids in the loop above, only the 7 matters, as the mark of a
            // read.
            for (size_t i = 0; i < l.size(); ++i) l[i].report[0] = l[i].get ? 7 : static_cast<uint8_t>(6 + i);
            return l;
        };
        // Over the socket the reads go through a second handle opened for reading; on the fixture
        // bus everything runs on one. The outcome must be the same.
        std::vector<FeatureTransfer> a = list(readHandle.get()), b = list(nullptr);
        EXPECT_EQ(socketHandle->RunFeatureTransfers(a), c.done) << c.failAt;
        EXPECT_EQ(fixtureHandle->RunFeatureTransfers(b), c.done) << c.failAt;
        EXPECT_EQ(overSocket->seen, oneByOne->seen) << c.failAt;
        EXPECT_EQ(overSocket->seen.size(), c.seen) << c.failAt;
        // Only the finished transfers are compared; the contents of a failed one are left open.
        for (size_t i = 0; i < c.done; ++i) EXPECT_EQ(a[i].report, b[i].report) << c.failAt << " " << i;
        // Transfer 1 is the first read, so its reply exists only when at least two transfers
        // succeeded.
        if (c.done > 1) {
            EXPECT_EQ(a[1].report[1], 2) << "the read's reply";
        }
        server.RemoveInterface(info.devicePath);
    }
}
