// The hidraw backend on a fake sysfs tree: a composite controller (interface
// 0 with three collections, an unnumbered vendor interface 1), a
// single-interface touch screen and an I2C touch pad.
#include "platform/tests/ScratchDir.h"
#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/hid/HidNames.h"
#include "platform/linux/LinuxHid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace plat;
using namespace plat::hid;
using namespace plat::linuxhid;
namespace fs = std::filesystem;

namespace {

// Turns a hex text file into raw bytes: lines starting with # are skipped and each remaining word
// is one byte in base 16, so "05 0D" gives two bytes. A file that cannot be opened gives an empty
// string.
std::string DescriptorBytes(const std::string& name) {
    std::ifstream in(std::string(KVX_TEST_DATA_DIR) + "/" + name);
    std::string out, line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        std::istringstream words(line);
        std::string w;
        while (words >> w) out += static_cast<char>(std::stoi(w, nullptr, 16));
    }
    return out;
}

void Put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk when Put
    // returns.
    std::ofstream(p, std::ios::binary) << text;
}

// A fake root with sys/ and dev/.
class FakeSysfs {
public:
    FakeSysfs() {
        // The composite device on port 1-1.4 gets hidraw0 and hidraw1, the screen on 1-1.2 gets
        // hidraw2. Node numbers thus run against port order, which lets the enumeration test tell
        // sorting by location from sorting by node name.
        const fs::path usb = Sys() + "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
        UsbDevice(usb / "1-1.4", "1a2b", "00c1", "0100", " 2", "Maker", "Touch 10");
        HidDevice(usb / "1-1.4" / "1-1.4:1.0", "00", "0003:1A2B:00C1.0001", "hidraw0", "composite_if0.hex");
        HidDevice(usb / "1-1.4" / "1-1.4:1.1", "01", "0003:1A2B:00C1.0002", "hidraw1", "vendor_if1.hex");
        UsbDevice(usb / "1-1.2", "0eef", "0005", "0200", " 1", "Other", "Screen");
        HidDevice(usb / "1-1.2" / "1-1.2:1.0", "00", "0003:0EEF:0005.0003", "hidraw2", "single_touch.hex");
        // The I2C device has no USB device above it and no driver link, so its ids can come only
        // from HID_ID or the directory name.
        const fs::path i2c = Sys() + "/devices/platform/i2c-1/i2c-ELAN0001:00/0018:04F3:2A1C.0004";
        Put(i2c / "uevent", "HID_ID=0018:000004F3:00002A1C\nHID_NAME=ELAN0001:00 04F3:2A1C\n");
        Put(i2c / "report_descriptor", DescriptorBytes("single_touch.hex"));
        Link(i2c / "hidraw" / "hidraw3");
    }
    // A family U controller on port 1-1.6 (interface 0 only, hidraw4).
    void AddFamilyU() {
        // Not part of the constructor, so the interface indexes the other tests rely on stay as
        // they are.
        const fs::path usb = Sys() + "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.6";
        UsbDevice(usb, "1a2b", "00c3", "0100", " 1", "Maker", "Touch U");
        HidDevice(usb / "1-1.6:1.0", "00", "0003:1A2B:00C3.0005", "hidraw4", "family_u_touch.hex");
    }
    std::string Sys() const { return m_root / "sys"; }
    std::string Dev() const { return m_root / "dev"; }
    std::string NodeSysPath(const std::string& node) const {
        // Follows the class link to the real node directory, which ends in hidraw/hidraw0 below
        // the HID device. Two steps up from there is the device directory. Throws when the node
        // does not exist.
        return fs::canonical(Sys() + "/class/hidraw/" + node).string();
    }

private:
    // The interface count decides whether an interface number is reported: the expectations want
    // mi_00 and mi_01 for the device with " 2", and -1 for the one with " 1". The leading blank is
    // part of the attribute text, so the reader has to cope with it.
    void UsbDevice(const fs::path& d, const char* vid, const char* pid, const char* rev, const char* count,
                   const char* maker, const char* product) {
        Put(d / "idVendor", std::string(vid) + "\n");
        Put(d / "idProduct", std::string(pid) + "\n");
        Put(d / "bcdDevice", std::string(rev) + "\n");
        Put(d / "bNumInterfaces", std::string(count) + "\n");
        Put(d / "manufacturer", std::string(maker) + "\n");
        Put(d / "product", std::string(product) + "\n");
    }
    void HidDevice(const fs::path& usbIf, const char* number, const char* hidName, const char* node,
                   const char* descriptor) {
        Put(usbIf / "bInterfaceNumber", std::string(number) + "\n");
        const fs::path hid = usbIf / hidName;
        const std::string id(hidName);
        // HID_ID widens the ids to eight digits. From "0003:1A2B:00C1.0001" the pieces at 0, 5 and
        // 10 give "0003:00001A2B:000000C1".
        Put(hid / "uevent", "DRIVER=hid-generic\nHID_ID=" + id.substr(0, 4) + ":0000" + id.substr(5, 4) + ":0000" +
                                id.substr(10, 4) + "\nHID_NAME=Fake\n");
        Put(hid / "report_descriptor", DescriptorBytes(descriptor));
        // All fake USB devices share this driver directory; creating it again is harmless. The
        // link to it is what marks a device as bound, and OpenOutcomesAndNodeStatus removes that
        // link to unbind one.
        fs::create_directories(fs::path(Sys()) / "bus/hid/drivers/hid-generic");
        fs::create_directory_symlink(fs::path(Sys()) / "bus/hid/drivers/hid-generic", hid / "driver");
        Link(hid / "hidraw" / node);
    }
    // Builds the three places a node shows up in: its directory below the HID device, the link in
    // class/hidraw and an entry in the fake /dev. That last one is an empty file, because opens go
    // to FakeNodes and only its presence counts.
    void Link(const fs::path& nodeDir) {
        fs::create_directories(nodeDir);
        Put(nodeDir / "dev", "243:0\n");
        fs::create_directories(fs::path(Sys()) / "class/hidraw");
        fs::create_directory_symlink(nodeDir, fs::path(Sys()) / "class/hidraw" / nodeDir.filename());
        Put(fs::path(Dev()) / nodeDir.filename(), "");
    }

    // Declared before m_root, which is initialised from its path.
    plattest::ScratchDir m_dir;
    fs::path m_root{m_dir.path()};
};

// Nodes that record what the backend sends and serve queued reports.
struct FakeNodes : NodeOpener {
    struct Node : NodeIo {
        // A reference, so the FakeNodes must outlive every node it opened.
        FakeNodes& owner;
        std::string path;
        explicit Node(FakeNodes& o, std::string p) : owner(o), path(std::move(p)) {}
        IoResult Read(uint8_t* buf, size_t len, size_t* got, int) override {
            std::lock_guard<std::mutex> lock(owner.mutex);
            auto& q = owner.reads[path];
            if (q.empty()) {
                // Like a node with nothing to read, without holding up the test.
                owner.mutex.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                owner.mutex.lock();
                return IoResult::Timeout;
            }
            // One call takes one whole report off the queue. A report longer than len is cut and
            // its rest dropped.
            std::vector<uint8_t> r = q.front();
            q.pop_front();
            *got = std::min(len, r.size());
            std::copy_n(r.begin(), *got, buf);
            return IoResult::Ok;
        }
        bool Write(const uint8_t* d, size_t len) override { return Log("write", d, len); }
        int GetFeature(uint8_t* buf, size_t len) override {
            // Logged before the buffer is filled, while buf[0] still holds the requested report
            // id.
            Log("get", buf, len);
            // Byte i becomes 0xA0 + i and byte 0 keeps the id, so a test can tell how far the
            // node's answer reached: byte 7 reads 0xA7, byte 15 reads 0xAF.
            for (size_t i = 1; i < len; ++i) buf[i] = static_cast<uint8_t>(0xA0 + i);
            return static_cast<int>(len);
        }
        bool SetFeature(const uint8_t* d, size_t len) override { return Log("set", d, len); }
        void Cancel() override {}
        bool Log(const char* what, const uint8_t* d, size_t len) {
            std::lock_guard<std::mutex> lock(owner.mutex);
            // An entry is the call, the node's file name, the first byte in decimal and the
            // length: "write hidraw0 241 8" is report 0xF1 sent as 8 bytes. Reads d[0], so len
            // must be at least 1.
            owner.log.push_back(std::string(what) + " " + fs::path(path).filename().string() + " " +
                                std::to_string(d[0]) + " " + std::to_string(len));
            return true;
        }
    };
    std::unique_ptr<NodeIo> Open(const std::string& devNode, Access, OpenResult* result) override {
        if (denied.count(fs::path(devNode).filename().string())) {
            *result = OpenResult::AccessDenied;
            return nullptr;
        }
        *result = OpenResult::Ok;
        return std::make_unique<Node>(*this, devNode);
    }
    std::mutex mutex;
    // Keyed by the full device path, unlike denied, which holds bare file names such as "hidraw0".
    std::map<std::string, std::deque<std::vector<uint8_t>>> reads;
    std::vector<std::string> log;
    std::set<std::string> denied;
};

class LinuxBackend : public ::testing::Test {
protected:
    // Members are built in declaration order: sys must come first because bus takes its paths, and
    // nodes before the bus that shares it.
    LinuxBackend() : nodes(std::make_shared<FakeNodes>()), bus(sys.Sys(), sys.Dev(), nodes) {}
    // Indexes follow the enumeration order: 0 is the single-interface screen, 1 to 3 are the
    // collections of composite interface 0, 4 is the vendor interface and 5 the I2C device. A bad
    // index throws.
    InterfaceInfo Info(size_t i) { return bus.Enumerate().at(i); }
    std::unique_ptr<Handle> OpenIf(size_t i) {
        OpenResult r;
        auto h = bus.Open(Info(i).devicePath, Access::ReadWrite, &r);
        // Does not end the test on failure, so the handle returned may be null.
        EXPECT_EQ(r, OpenResult::Ok);
        return h;
    }
    void QueueRead(const std::string& node, std::vector<uint8_t> r) {
        // The key has to equal the devNode string the bus passes to Open. Takes no lock: a test
        // whose reader threads are already running must hold nodes->mutex around the call.
        nodes->reads[sys.Dev() + "/" + node].push_back(std::move(r));
    }

    FakeSysfs sys;
    std::shared_ptr<FakeNodes> nodes;
    LinuxHidBus bus;
};

}  // namespace

TEST(ReportDescriptor, CollectionsReportIdsAndLengths) {
    std::string a = DescriptorBytes("composite_if0.hex");
    ReportDescriptor d = ParseReportDescriptor(reinterpret_cast<const uint8_t*>(a.data()), a.size());
    ASSERT_EQ(d.collections.size(), 3u);
    EXPECT_TRUE(d.numbered);
    const ReportCollection& touch = d.collections[2];
    EXPECT_EQ(touch.usagePage, 0x0D);
    EXPECT_EQ(touch.usage, 0x04);
    // The lengths count the id byte: 65 is the id plus 64 bytes of data. Bytes() below leaves it
    // out, so report 0xF0 gives 7 here but travels as 8 bytes, and an id that is not declared
    // gives -1.
    EXPECT_EQ(touch.InputLength(), 65);
    EXPECT_EQ(touch.OutputLength(), 8);
    EXPECT_EQ(touch.FeatureLength(), 64);
    EXPECT_EQ(ReportCollection::Bytes(touch.featureBits, 0xF0), 7);
    EXPECT_EQ(ReportCollection::Bytes(touch.featureBits, 0x44), -1);
    EXPECT_EQ(d.collections[0].InputLength(), 6);
    EXPECT_EQ(d.collections[0].OutputLength(), 0);

    std::string b = DescriptorBytes("vendor_if1.hex");
    d = ParseReportDescriptor(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    ASSERT_EQ(d.collections.size(), 1u);
    EXPECT_FALSE(d.numbered);
    EXPECT_EQ(d.collections[0].OutputLength(), 1531);

    // A descriptor cut inside an item keeps what was read before it.
    d = ParseReportDescriptor(reinterpret_cast<const uint8_t*>(a.data()), 20);
    EXPECT_EQ(d.collections.size(), 1u);
    // Starts with a long item: 0xFE, a data size of 2, a tag and the two data bytes 0xAA 0xBB. The
    // parser must step over all five bytes to find usage page 0x0D, usage 0x04 and the collection
    // after them.
    const uint8_t longItem[] = {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0xC0};
    EXPECT_EQ(ParseReportDescriptor(longItem, sizeof longItem).collections.at(0).usagePage, 0x0D);
}

TEST_F(LinuxBackend, WindowsShapedInterfaces) {
    std::vector<InterfaceInfo> all = bus.Enumerate();
    ASSERT_EQ(all.size(), 6u);
    struct Expect {
        const char* hardwareId;
        const char* instance;
        uint16_t page, usage, in, out, feature;
        int mi, col;
    };
    // Rows are in port order, so 1-1.2 comes before 1-1.4. An interface number of -1 and a
    // collection of 0 mean that the name has no such part. The last group of the instance counts
    // collections from zero, so col03 ends in 0002.
    const Expect expected[] = {
        {"hid\\vid_0eef&pid_0005&rev_0200", "usb&1-1.2_&0&0000", 0x0D, 0x04, 6, 0, 3, -1, 0},
        {"hid\\vid_1a2b&pid_00c1&rev_0100&mi_00&col01", "usb&1-1.4_&0&0000", 0x01, 0x02, 6, 0, 0, 0, 1},
        {"hid\\vid_1a2b&pid_00c1&rev_0100&mi_00&col02", "usb&1-1.4_&0&0001", 0xFF00, 0x01, 64, 0, 0, 0, 2},
        {"hid\\vid_1a2b&pid_00c1&rev_0100&mi_00&col03", "usb&1-1.4_&0&0002", 0x0D, 0x04, 65, 8, 64, 0, 3},
        {"hid\\vid_1a2b&pid_00c1&rev_0100&mi_01", "usb&1-1.4_&0&0000", 0xFF00, 0x01, 65, 1531, 64, 1, 0},
        {"hid\\vid_04f3&pid_2a1c&rev_0000", "hid&0018:04f3:2a1c.0004_&0&0000", 0x0D, 0x04, 6, 0, 3, -1, 0},
    };
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].hardwareId);
        const InterfaceInfo& got = all[i];
        EXPECT_EQ(got.hardwareId, expected[i].hardwareId);
        std::string hw = got.hardwareId.substr(4);  // "vid_...", as the path carries it without the revision
        // Nine characters are "&rev_" and its four digits: "vid_1a2b&pid_00c1&rev_0100&mi_01"
        // becomes "vid_1a2b&pid_00c1&mi_01".
        hw.erase(hw.find("&rev_"), 9);
        EXPECT_EQ(got.devicePath, "\\\\?\\hid#" + hw + "#" + expected[i].instance + "#" + kHidClassGuid);
        EXPECT_EQ(got.usagePage, expected[i].page);
        EXPECT_EQ(got.usage, expected[i].usage);
        EXPECT_EQ(got.inputReportLength, expected[i].in);
        EXPECT_EQ(got.outputReportLength, expected[i].out);
        EXPECT_EQ(got.featureReportLength, expected[i].feature);
        EXPECT_EQ(got.interfaceNumber, expected[i].mi);
        EXPECT_EQ(got.collection, expected[i].col);
    }
    // The unique id is the port's, for every interface of the controller.
    EXPECT_EQ(UniqueIdOfPath(all[3].devicePath), "usb&1-1.4_");
    EXPECT_EQ(UniqueIdOfPath(all[4].devicePath), "usb&1-1.4_");
    EXPECT_EQ(bus.Enumerate()[3].devicePath, all[3].devicePath);  // stable
}

TEST_F(LinuxBackend, ReportsAtTheirIdsSizes) {
    auto touch = OpenIf(3);  // col03: output 0xF1 7 bytes, features 0xF2 63 and 0xF0 7 bytes
    ASSERT_TRUE(touch);
    std::vector<uint8_t> out(8, 0xFF);
    out[0] = 0xF1;
    EXPECT_EQ(touch->WriteOutput(out.data(), out.size(), 200), IoResult::Ok);
    // The buffer has the collection's largest feature length, as a caller going by the
    // capabilities would pass it. The size actually sent must follow the id: 0xF0 goes out as 8
    // bytes, 0xF2 as 64.
    std::vector<uint8_t> feature(64, 0);
    feature[0] = 0xF0;
    EXPECT_TRUE(touch->SetFeature(feature.data(), feature.size()));
    feature[0] = 0xF2;
    EXPECT_TRUE(touch->SetFeature(feature.data(), feature.size()));
    feature[0] = 0x44;  // not declared: sent as given
    EXPECT_TRUE(touch->SetFeature(feature.data(), feature.size()));

    // Filled with 0xCC so that the zeros checked below must have been written by GetFeature. The
    // node is asked for 8 bytes, which makes got[7] the last one it supplies.
    std::vector<uint8_t> got(64, 0xCC);
    got[0] = 0xF0;
    ASSERT_TRUE(touch->GetFeature(got.data(), got.size()));
    EXPECT_EQ(got[0], 0xF0);
    EXPECT_EQ(got[7], 0xA7);
    EXPECT_EQ(got[8], 0);  // padded past the id's size
    EXPECT_EQ(got[63], 0);

    auto vendor = OpenIf(4);  // unnumbered: the id byte is 0
    std::vector<uint8_t> image(1531, 0);
    EXPECT_EQ(vendor->WriteOutput(image.data(), image.size(), 200), IoResult::Ok);
    // The log shows ids in decimal: 241 is 0xF1, 240 is 0xF0, 242 is 0xF2 and 68 is 0x44.
    EXPECT_EQ(nodes->log, std::vector<std::string>({"write hidraw0 241 8", "set hidraw0 240 8", "set hidraw0 242 64",
                                                    "set hidraw0 68 64", "get hidraw0 240 8", "write hidraw1 0 1531"}));

    Caps caps;
    ASSERT_TRUE(touch->GetCapabilities(&caps));
    EXPECT_EQ(caps.featureReportLength, 64);
    uint8_t s[16];
    ASSERT_TRUE(touch->GetManufacturerString(s, sizeof s));
    // The string comes back as UTF-16LE: five letters take ten bytes, followed by a two-byte
    // terminator. The array starts uninitialised, so the terminator has to be written by the call.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s), 10), std::string("M\0a\0k\0e\0r\0", 10));
    EXPECT_EQ(s[10], 0);
    EXPECT_EQ(s[11], 0);
}

// A family U controller declares one size per size-class report: a
// feature transfer at the interface's feature length (1023) goes at the
// size its report id declares, and a read comes back at that size padded
// with zeros to the caller's buffer.
TEST_F(LinuxBackend, SizeClassReportsOfFamilyUAtTheirDeclaredSizes) {
    // The bus already exists at this point, so Enumerate has to read the tree afresh to find the
    // new device.
    sys.AddFamilyU();
    std::optional<InterfaceInfo> u;
    for (const InterfaceInfo& i : bus.Enumerate())
        if (i.productId == 0x00C3) u = i;
    ASSERT_TRUE(u);
    EXPECT_EQ(u->featureReportLength, 1023);
    EXPECT_EQ(u->inputReportLength, 65);
    OpenResult r;
    auto touch = bus.Open(u->devicePath, Access::ReadWrite, &r);
    ASSERT_TRUE(touch);
    std::vector<uint8_t> feature(1023, 0x11);
    // The first six ids are declared with different sizes, the last one is not declared at all.
    // Each call passes all 1023 bytes: 0xC2 must be cut to 16, while 0x44 goes out at full length.
    for (uint8_t id : {0xC2, 0xC4, 0xC5, 0xC6, 0xC8, 0xC0, 0x44}) {
        feature[0] = id;
        EXPECT_TRUE(touch->SetFeature(feature.data(), feature.size()));
    }
    // A short frame is completed with zeros up to its id's size.
    std::vector<uint8_t> shortFrame = {0xC5, 0x03, 0x02};
    EXPECT_TRUE(touch->SetFeature(shortFrame.data(), shortFrame.size()));
    // The node is asked for 16 bytes, so indexes 1 to 15 carry its pattern and the 0xEE filling
    // from 16 onward must turn into zeros.
    std::vector<uint8_t> got(1023, 0xEE);
    got[0] = 0xC2;
    ASSERT_TRUE(touch->GetFeature(got.data(), got.size()));
    EXPECT_EQ(got[15], 0xAF);  // the node's byte 15
    EXPECT_EQ(got[16], 0);
    EXPECT_EQ(got[1022], 0);
    EXPECT_EQ(nodes->log,
              std::vector<std::string>({"set hidraw4 194 16", "set hidraw4 196 63", "set hidraw4 197 127",
                                        "set hidraw4 198 255", "set hidraw4 200 1023", "set hidraw4 192 4",
                                        "set hidraw4 68 1023", "set hidraw4 197 127", "get hidraw4 194 16"}));
}

TEST_F(LinuxBackend, InputReportsOfTheCollectionWithTheirIdByte) {
    auto touch = OpenIf(3);
    auto vendor = OpenIf(4);
    uint8_t buf[1600];
    size_t got = 0;
    // The node carries every collection of interface 0: col03 takes id 1 only.
    QueueRead("hidraw0", {0x03, 9, 9});
    QueueRead("hidraw0", {0x01, 0x01, 0x22});
    // A single call has to pass over the queued report with id 3 and return the one behind it. The
    // next call finds the queue empty, which shows that the foreign report was consumed and not
    // kept.
    ASSERT_EQ(touch->ReadInput(buf, 65, &got, 200), IoResult::Ok);
    EXPECT_EQ(got, 65u);  // padded to the collection's input length
    EXPECT_EQ(buf[0], 0x01);
    EXPECT_EQ(buf[2], 0x22);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(touch->ReadInput(buf, 65, &got, 200), IoResult::Timeout);

    // Unnumbered: hidraw leaves out the id byte; it comes back as 0.
    std::vector<uint8_t> raw(64, 0x5A);
    // 64 raw bytes become 65 with the id byte in front, so the last raw byte lands in buf[64].
    QueueRead("hidraw1", raw);
    ASSERT_EQ(vendor->ReadInput(buf, 65, &got, 200), IoResult::Ok);
    EXPECT_EQ(got, 65u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0x5A);
    EXPECT_EQ(buf[64], 0x5A);
}

TEST_F(LinuxBackend, OpenOutcomesAndNodeStatus) {
    const std::string touch = Info(3).devicePath;
    OpenResult r;
    nodes->denied.insert("hidraw0");
    EXPECT_FALSE(bus.Open(touch, Access::Read, &r));
    EXPECT_EQ(r, OpenResult::AccessDenied);
    // A well-formed path that matches no device must give NotFound even when no access is asked
    // for.
    EXPECT_FALSE(bus.Open("\\\\?\\hid#vid_9999&pid_9999#x&y_&0&0000#" + std::string(kHidClassGuid), Access::None, &r));
    EXPECT_EQ(r, OpenResult::NotFound);

    EXPECT_EQ(bus.NodeStatus(touch), kStableNodeStatus);
    // Takes away only the /dev entry; the sysfs side and the driver link stay. This separates a
    // node that cannot be reached from a device without a driver.
    fs::remove(sys.Dev() + "/hidraw0");
    EXPECT_EQ(bus.NodeStatus(touch), 0x01802002u);  // driver loaded, not started
    // From the node directory, two steps up is the HID device. fs::remove deletes the link itself
    // and leaves the shared driver directory alone.
    fs::remove(sys.NodeSysPath("hidraw0") + "/../../driver");
    EXPECT_EQ(bus.NodeStatus(touch), 0x01802000u);
    EXPECT_FALSE(bus.NodeStatus("\\\\?\\hid#nothing"));
    // Starting or stopping a device is refused here even though the hardware id belongs to a
    // device that is present.
    EXPECT_FALSE(bus.SetDeviceStarted(Info(3).hardwareId, false));
}

TEST_F(LinuxBackend, DeviceEventsCarryTheInterfaceNames) {
    DeviceEventTranslator t(bus);
    t.Prime();
    const std::string devPath = sys.NodeSysPath("hidraw0");
    // One node stands for all three collections of interface 0, so its removal yields three
    // events, in the order in which the interfaces are enumerated.
    std::vector<DeviceEvent> removed = t.OnUevent("remove", "hidraw0", devPath);
    ASSERT_EQ(removed.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(removed[i].kind, DeviceEvent::RemoveComplete);
        EXPECT_EQ(removed[i].interfaceName, Info(static_cast<size_t>(1 + i)).devicePath);
    }
    std::vector<DeviceEvent> added = t.OnUevent("add", "hidraw1", sys.NodeSysPath("hidraw1"));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].kind, DeviceEvent::Arrival);
    EXPECT_EQ(added[0].interfaceName, Info(4).devicePath);
    // Actions that neither add nor remove a node produce no event.
    EXPECT_TRUE(t.OnUevent("change", "hidraw1", "").empty());

    // A node never seen: the name comes from the removed device's path, and
    // the vendor and product ids sit 4 characters after "vid" and "pid".
    std::vector<DeviceEvent> unknown = t.OnUevent("remove", "hidraw9", devPath);
    ASSERT_EQ(unknown.size(), 1u);
    const std::string& name = unknown[0].interfaceName;
    EXPECT_EQ(name, "\\\\?\\hid#vid_1a2b&pid_00c1&mi_00#usb&1-1.4_&0&0000#" + std::string(kHidClassGuid));
    EXPECT_EQ(name.substr(name.find("vid") + 4, 4), "1a2b");
    EXPECT_EQ(name.substr(name.find("pid") + 4, 4), "00c1");
    // With no USB device in the path, the instance is made from the HID device's own name in lower
    // case, and the ids come from that name too. A path without such a name gives an empty string.
    EXPECT_EQ(InterfaceNameFromDevPath("/sys/devices/virtual/misc/uhid/0006:1A2B:0001.0009/hidraw/hidraw5"),
              "\\\\?\\hid#vid_1a2b&pid_0001#hid&0006:1a2b:0001.0009_&0&0000#" + std::string(kHidClassGuid));
    EXPECT_EQ(InterfaceNameFromDevPath("hidraw5"), "");
}

TEST_F(LinuxBackend, TouchSourceReadsTheTouchScreenCollections) {
    auto ui = MakeLocalDispatcher();
    // Set before the source exists, because reports are posted through the dispatcher. They run
    // inside Pump on this thread, so the callback can fill got without a lock.
    SetDispatcher(ui.get());
    {
        // The source needs shared ownership of its bus, which the fixture's plain member cannot
        // give. This one uses the same tree and the same nodes.
        auto shared = std::make_shared<LinuxHidBus>(sys.Sys(), sys.Dev(), nodes);
        HidrawTouchSource source(shared);
        std::vector<TouchReport> got;
        int id = source.Subscribe([&](const TouchReport& r) { got.push_back(r); });
        EXPECT_EQ(source.Subscriptions(), 1);
        {
            // Subscribe has started the supervisor, so readers may already be taking from these
            // queues on other threads.
            std::lock_guard<std::mutex> lock(nodes->mutex);
            QueueRead("hidraw0", {0x03, 1});     // col02 of the same node: not a touch report
            QueueRead("hidraw0", {0x01, 0x01});  // col03
            QueueRead("hidraw2", {0x01, 0x07});  // the single-interface touch screen
        }
        // The loop ends as soon as both reports are in; the 20 seconds only keep a failure from
        // hanging.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            ui->Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(got.size(), 2u);
        // Each collection has a reader thread of its own, so the two reports can arrive in either
        // order. Sorting puts vendor 0x0EEF before 0x1A2B.
        std::sort(got.begin(), got.end(),
                  [](const TouchReport& a, const TouchReport& b) { return a.vendorId < b.vendorId; });
        EXPECT_EQ(got[0].vendorId, 0x0EEF);
        EXPECT_EQ(got[0].devicePath, Info(0).devicePath);
        // Two bytes were queued, and the rest is padding up to this collection's input length of
        // 6.
        EXPECT_EQ(got[0].data, std::vector<uint8_t>({0x01, 0x07, 0, 0, 0, 0}));
        EXPECT_EQ(got[1].productId, 0x00C1);
        EXPECT_EQ(got[1].devicePath, Info(3).devicePath);
        EXPECT_EQ(got[1].data.size(), 65u);
        // Removing the last subscriber stops and joins the threads before the dispatcher is taken
        // away below.
        source.Unsubscribe(id);
        EXPECT_EQ(source.Subscriptions(), 0);
    }
    SetDispatcher(nullptr);
}

TEST(LinuxSysfs, NaturalOrder) {
    // Compared as text, "1-1.10" would come first because '1' is less than '2'. As numbers, 2 is
    // less than 10.
    EXPECT_TRUE(NaturalLess("/usb1/1-1.2/x", "/usb1/1-1.10/x"));
    EXPECT_FALSE(NaturalLess("/usb1/1-1.10/x", "/usb1/1-1.2/x"));
    EXPECT_TRUE(NaturalLess("hidraw9", "hidraw10"));
    // Equal strings must not compare as less, or the function would be no valid order for sorting.
    // A string that is a prefix of another comes first.
    EXPECT_FALSE(NaturalLess("a", "a"));
    EXPECT_TRUE(NaturalLess("a", "ab"));
}

TEST(LinuxHidrawIo, SystemNodesReadWriteAndCancel) {
    plattest::ScratchDir dir;
    auto opener = SystemNodeOpener();
    OpenResult r;
    EXPECT_FALSE(opener->Open(dir / "hidraw7", Access::Read, &r));
    EXPECT_EQ(r, OpenResult::NotFound);

    // A FIFO stands in for a node: what is written comes back from a read.
    const std::string fifo = dir / "hidraw0";
    // Linux lets one descriptor open a FIFO for reading and writing without waiting for a partner,
    // so a single node can serve both directions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto node = opener->Open(fifo, Access::ReadWrite, &r);
    ASSERT_TRUE(node);
    const uint8_t report[3] = {0x01, 0x02, 0x03};
    ASSERT_TRUE(node->Write(report, 3));
    uint8_t buf[8];
    size_t got = 0;
    ASSERT_EQ(node->Read(buf, sizeof buf, &got, 100), IoResult::Ok);
    EXPECT_EQ(got, 3u);
    // The one report has been taken, so this read finds nothing and gives up after 10 ms.
    EXPECT_EQ(node->Read(buf, sizeof buf, &got, 10), IoResult::Timeout);
    EXPECT_EQ(node->GetFeature(buf, sizeof buf), -1);  // not a hidraw node

    // -1 means the read has not returned yet. The reader waits without a timeout, so only Cancel
    // can end it.
    std::atomic<int> result{-1};
    std::thread reader([&] { result = static_cast<int>(node->Read(buf, sizeof buf, &got, -1)); });
    while (result.load() == -1) {
        // Repeated because the thread may not have entered Read when the first Cancel comes. The
        // loop ends whether a cancel is remembered or only wakes a read in progress.
        node->Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    // A cancelled read reports Error, not Timeout, and Error is the result on which a touch reader
    // leaves its loop.
    EXPECT_EQ(result.load(), static_cast<int>(IoResult::Error));
}
