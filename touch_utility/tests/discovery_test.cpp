// Finding the touch controllers on the HID bus, unique ids, and reopening the
// controller of a monitor record.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/hid/FixtureBus.h"
#include "platform/hid/HidNames.h"
#include "touch_utility/HidDiscovery.h"

namespace fennick {
namespace {

using plat::hid::Access;
using plat::hid::FixtureBus;
using plat::hid::FixtureInterface;
using plat::hid::InterfaceInfo;
using plat::hid::OpenResult;

// Accepts every feature report; enough for discovery, which only opens.
class QuietModel : public plat::hid::DeviceModel {
public:
    bool OnOutput(const std::vector<uint8_t>&) override { return true; }
    bool OnSetFeature(const std::vector<uint8_t>&) override { return true; }
    bool OnGetFeature(std::vector<uint8_t>&) override { return true; }
    // No input report is ever pending, so a test that saw input would have got it from somewhere
    // other than this model.
    std::optional<std::vector<uint8_t>> TakeInput() override { return std::nullopt; }
    std::u16string Manufacturer() override { return u"Maker"; }
    std::u16string Product() override { return u"Touch"; }
};

// The leading zero and the letters matter: a vendor id is matched as text in the device path,
// where this one reads "vid_0abc".
constexpr uint16_t kVid = 0x0abc;

// Puts a fixture bus behind the HID services for the length of one test. One model object is
// shared by all the interfaces added through the helpers, because these tests tell controllers
// apart by their paths and ids, not by how they answer.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override { plat::hid::SetServices(&m_bus, nullptr, nullptr); }
    // The services hold a plain pointer to m_bus, which dies with the fixture, so it has to be
    // taken out before the members are destroyed.
    void TearDown() override { plat::hid::SetServices(nullptr, nullptr, nullptr); }

    // A composite controller: interface 0 with collections 1 to 3, interface
    // 1 the vendor interface. Returns the path of collection 3.
    std::string AddComposite(uint16_t pid, const std::string& port, uint16_t vid = kVid) {
        // All three collections and the vendor interface below share vendor, product and port. A
        // search therefore meets four interfaces of one controller and has to reduce them to one
        // entry.
        for (int col = 1; col <= 3; ++col) m_bus.Add(FixtureInterface(vid, pid, 0, col, 65, 0, 64, port), m_model);
        m_bus.Add(FixtureInterface(vid, pid, 1, 0, 65, 1531, 64, port), m_model);
        // The path is rebuilt from the same arguments as the third pass of the loop. If the
        // arguments there change, they must change here too, or the returned path names no
        // interface on the bus.
        return FixtureInterface(vid, pid, 0, 3, 65, 0, 64, port).devicePath;
    }
    std::string AddSingle(uint16_t pid, const std::string& port, uint16_t vid = kVid) {
        InterfaceInfo i = FixtureInterface(vid, pid, -1, 0, 65, 0, 64, port);
        m_bus.Add(i, m_model);
        return i.devicePath;
    }

    FixtureBus m_bus;
    std::shared_ptr<QuietModel> m_model = std::make_shared<QuietModel>();
};

// Six interfaces are on the bus and two entries must come out: four belong to the composite
// controller, one to the single one, and one has vendor 0x0abd. The composite entry has to carry
// the path of collection 3, and the entries keep the order in which the controllers were added.
TEST_F(Discovery, OneEntryPerControllerFromItsTouchCollection) {
    const std::string composite = AddComposite(0x1a2b, "1-1.4");
    const std::string single = AddSingle(0x0042, "1-2");
    AddSingle(0x1a2b, "1-3", 0x0abd);  // another vendor

    FoundDeviceTable t;
    ASSERT_EQ(SearchHID(kVid, &t), 2);
    EXPECT_EQ(t.FoundCount, 2);
    EXPECT_EQ(t.Devices[0].pid, 0x1a2b);
    EXPECT_EQ(t.Devices[0].path, composite);
    EXPECT_NE(composite.find("&col03#"), std::string::npos);
    EXPECT_EQ(t.Devices[0].uniqueId, "usb&1-1.4_");
    EXPECT_EQ(t.Devices[1].pid, 0x42);
    EXPECT_EQ(t.Devices[1].path, single);
    EXPECT_EQ(t.Devices[1].uniqueId, "usb&1-2_");
    // Searching leaves no handle open.
    EXPECT_EQ(m_bus.OpenHandles(), 0);
}

// The ids are padded to four digits, so 0x00ab is looked for as "00ab" and is not mixed up with
// "0abc". The last call uses a value of five hex digits: 0x10abc cut to 16 bits would be 0x0abc
// and would wrongly find the first controller.
TEST_F(Discovery, VendorIdIsComparedAsFourLowerCaseDigits) {
    AddSingle(0x0001, "1-1", 0x0abc);
    AddSingle(0x0002, "1-2", 0x00ab);
    FoundDeviceTable t;
    EXPECT_EQ(SearchHID(0x0abc, &t), 1);
    EXPECT_EQ(t.Devices[0].pid, 1);
    // The same table is used again, and its first entry is now the other controller, so a search
    // starts the table afresh instead of adding to it.
    EXPECT_EQ(SearchHID(0x00ab, &t), 1);
    EXPECT_EQ(t.Devices[0].pid, 2);
    EXPECT_EQ(SearchHID(0x1abc, &t), 0);
    EXPECT_EQ(SearchHID(0x10abc, &t), 0);
}

// Nine controllers get the product ids 0x100 to 0x108. The table takes the first eight, so its
// last entry is 0x107, and the ninth is dropped without making the search fail. A null table gives
// 0.
TEST_F(Discovery, AtMostEightControllers) {
    for (int i = 0; i < 9; ++i) AddSingle(static_cast<uint16_t>(0x100 + i), "1-" + std::to_string(i + 1));
    FoundDeviceTable t;
    EXPECT_EQ(SearchHID(kVid, &t), 8);
    EXPECT_EQ(t.Devices[7].pid, 0x107);
    EXPECT_EQ(SearchHID(kVid, nullptr), 0);
}

TEST_F(Discovery, OpenFallbacksAndCapabilities) {
    // One row sets the result of each kind of open and whether capabilities can be read. The
    // wanted value is what OpenDeviceInterface returns: the product id 0x77 on success, 0 on
    // failure.
    struct Case {
        const char* name;
        OpenResult write, read, none;
        bool caps;
        int32_t want;
    };
    const Case cases[] = {
        {"all opens work", OpenResult::Ok, OpenResult::Ok, OpenResult::Ok, true, 0x77},
        {"write refused: no-access open", OpenResult::AccessDenied, OpenResult::Ok, OpenResult::Ok, true, 0x77},
        {"read refused: no-access open", OpenResult::Ok, OpenResult::AccessDenied, OpenResult::Ok, true, 0x77},
        {"every open refused", OpenResult::AccessDenied, OpenResult::AccessDenied, OpenResult::NotFound, true, 0},
        {"capabilities unreadable", OpenResult::Ok, OpenResult::Ok, OpenResult::Ok, false, 0},
    };
    for (const Case& c : cases) {
        // The bus is emptied for each row, so that at(0) below is the interface just added.
        m_bus.Clear();
        const std::string path = AddSingle(0x77, "2-1");
        m_bus.SetOpenResult(path, Access::Write, c.write);
        m_bus.SetOpenResult(path, Access::Read, c.read);
        m_bus.SetOpenResult(path, Access::None, c.none);
        m_bus.SetCapsAvailable(path, c.caps);
        std::string got;
        EXPECT_EQ(OpenDeviceInterface(m_bus.Enumerate().at(0), kVid, &got), c.want) << c.name;
        // The path is handed out together with the product id; on failure the string stays empty.
        EXPECT_EQ(got, c.want ? path : "") << c.name;
        // This matters most for the last row: the opens succeed there, and the handle has to be
        // closed even though the interface is then rejected.
        EXPECT_EQ(m_bus.OpenHandles(), 0) << c.name;
    }
}

// The unique id runs from behind the second "#" up to the second "&" after it. In "a#b#x&y&z" the
// text behind the second "#" is "x&y&z", and cutting at its second "&" leaves "x&y". The "&" signs
// in the vendor and product part come earlier and do not count.
TEST_F(Discovery, UniqueIdFromPath) {
    struct Case {
        const char* path;
        int ok;
        const char* want;
    };
    const Case cases[] = {
        {"\\\\?\\hid#vid_0abc&pid_1a2b&mi_00&col03#7&2c8d5e7b&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}", 1,
         "7&2c8d5e7b"},
        {"\\\\?\\hid#vid_0abc&pid_1a2b#usb&1-1.4_&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", 1, "usb&1-1.4_"},
        {"\\\\?\\hid#vid_0abc&pid_1a2b", 0, ""},             // no second "#"
        {"\\\\?\\hid#vid_0abc&pid_1a2b#7&2c8d5e7b", 0, ""},  // one "&" after it
        {"no hash at all", 0, ""},
        {"a#b#x&y&z", 1, "x&y"},
    };
    for (const Case& c : cases) {
        // A value set beforehand shows that a failed call leaves the caller's string as it was,
        // instead of emptying it.
        std::string id = "unchanged";
        EXPECT_EQ(DeviceUniqueIdFromPath(c.path, &id), c.ok) << c.path;
        EXPECT_EQ(id, c.ok ? c.want : "unchanged") << c.path;
    }
    // The id the bus puts into its paths (and that the configuration tool
    // takes as its device-path filter) is the one cut out here.
    for (const char* port : {"1-1", "1-1.4", "3-10.2.1"}) {
        InterfaceInfo i = FixtureInterface(kVid, 0x1a2b, 0, 3, 65, 0, 64, port);
        std::string id;
        ASSERT_EQ(DeviceUniqueIdFromPath(i.devicePath, &id), 1);
        // Three sources have to agree on the id: the cut made here, the bus's own reading of the
        // path, and the id built from the port. If they drifted apart, a record saved with one
        // form would no longer match its controller.
        EXPECT_EQ(id, plat::hid::UniqueIdOfPath(i.devicePath));
        EXPECT_EQ(id, plat::hid::MakeUniqueId("usb", port));
    }
}

// Two controllers of the same product differ in one digit of the port, 1-1.4 and 1-1.41, so the
// product id alone cannot choose between them. The ids must be equal as a whole; a comparison by
// prefix could return the wrong one of the two.
TEST_F(Discovery, FindByProductAndUniqueId) {
    AddComposite(0x1a2b, "1-1.4");
    const std::string other = AddComposite(0x1a2b, "1-1.41");
    FoundDevice f;
    ASSERT_EQ(FindHidDevice(kVid, 0x1a2b, "usb&1-1.41_", &f), 1);
    EXPECT_EQ(f.path, other);
    EXPECT_EQ(f.uniqueId, "usb&1-1.41_");
    EXPECT_EQ(FindHidDevice(kVid, 0x1a2c, "usb&1-1.4_", &f), 0);
    EXPECT_EQ(FindHidDevice(kVid, 0x1a2b, "usb&1-1.4", &f), 0);   // exact, not a prefix
    EXPECT_EQ(FindHidDevice(kVid, 0x1a2b, "USB&1-1.4_", &f), 0);  // case-sensitive
    EXPECT_EQ(m_bus.OpenHandles(), 0);
}

// The path has no second "#", so no id can be cut from it. The controller is still listed, with an
// empty id, but asking for an empty id must not find it, although the two strings are equal.
// Otherwise a record without a stored id would be given some controller that merely lacks one.
TEST_F(Discovery, PathWithoutUniqueIdIsFoundButNeverMatched) {
    InterfaceInfo odd = FixtureInterface(kVid, 0x55, -1, 0, 65, 0, 64, "1-5");
    odd.devicePath = "\\\\?\\hid#vid_0abc&pid_0055";
    m_bus.Add(odd, m_model);
    FoundDeviceTable t;
    ASSERT_EQ(SearchHID(kVid, &t), 1);
    EXPECT_EQ(t.Devices[0].uniqueId, "");
    FoundDevice f;
    EXPECT_EQ(FindHidDevice(kVid, 0x55, "", &f), 0);
    EXPECT_EQ(FindHidDevice(kVid, 0x55, "usb&1-5_", &f), 0);
}

// Adds settings with two records, of which record 0 is enabled and names its controller by product
// and unique id. It has no path yet; each test stores the one it needs.
class RecordDevice : public Discovery {
protected:
    void SetUp() override {
        Discovery::SetUp();
        m_opt.Device_Vid = kVid;
        m_opt.MultiMonitor = 2;
        m_opt.Monitor[0].Flags = 1;
        m_opt.Monitor[0].Device_Pid = 0x1a2b;
        m_opt.Monitor[0].Device_UniqueId = "usb&1-1.4_";
    }
    OptionData m_opt;
};

// Attaching a second controller must leave one open handle, not two, which shows that the record's
// earlier handle is closed when it is replaced. The product id, path and unique id all have to
// move to the new controller with it.
TEST_F(RecordDevice, AttachCopiesTheIdentityAndReplacesTheHandle) {
    const std::string a = AddSingle(0x11, "1-1");
    const std::string b = AddSingle(0x22, "1-2");
    MonitorData& r = m_opt.Monitor[1];
    FoundDevice fa{0x11, a, "usb&1-1_"};
    ASSERT_EQ(AttachFoundDevice(&fa, &r), 1);
    EXPECT_EQ(m_bus.OpenHandles(), 1);
    FoundDevice fb{0x22, b, "usb&1-2_"};
    ASSERT_EQ(AttachFoundDevice(&fb, &r), 1);
    EXPECT_EQ(m_bus.OpenHandles(), 1);
    EXPECT_EQ(r.Device_Pid, 0x22);
    EXPECT_EQ(r.Device_Path, b);
    EXPECT_EQ(r.Device_UniqueId, "usb&1-2_");
    auto opens = m_bus.Transcript(FixtureBus::Op::Open);
    ASSERT_FALSE(opens.empty());
    // The handle that the record keeps is opened for writing.
    EXPECT_EQ(opens.back().access, Access::Write);
    // The record now names b, and b refuses to be opened for writing. The call without a found
    // device then returns 0, and the handle from before is given up rather than kept.
    m_bus.SetOpenResult(b, Access::Write, OpenResult::AccessDenied);
    EXPECT_EQ(AttachFoundDevice(nullptr, &r), 0);
    EXPECT_FALSE(r.DeviceHandle);
    EXPECT_EQ(m_bus.OpenHandles(), 0);
}

TEST_F(RecordDevice, StoredPathIsReopenedWhenItIsStillTheController) {
    const std::string path = AddComposite(0x1a2b, "1-1.4");
    m_opt.Monitor[0].Device_Path = path;
    // The transcript is emptied so that the count at the end covers just the opens made by
    // OpenRecordDevice.
    m_bus.ClearTranscript();
    ASSERT_EQ(OpenRecordDevice(&m_opt, 0), 1);
    EXPECT_TRUE(m_opt.Monitor[0].DeviceHandle);
    // One open only: no search ran.
    EXPECT_EQ(m_bus.Transcript(FixtureBus::Op::Open).size(), 1u);
}

TEST_F(RecordDevice, StoredPathOfAnotherDeviceIsNotKept) {
    // The stored path now reaches a different product (the node was
    // reused); the controller itself is present under another collection.
    const std::string stored = FixtureInterface(kVid, 0x1a2b, 0, 3, 65, 0, 64, "1-1.4").devicePath;
    // The path text still says product 1a2b, while the device behind it reports 0x9999. Comparing
    // the text of the path would accept it, so the product has to be taken from the opened device.
    InterfaceInfo impostor = FixtureInterface(kVid, 0x9999, -1, 0, 65, 0, 64, "1-1.4");
    impostor.devicePath = stored;
    m_bus.Add(impostor, m_model);
    // On the same port the id is again "usb&1-1.4_", so the search can find the controller by
    // product and id although its path differs from the stored one.
    const std::string real = AddSingle(0x1a2b, "1-1.4");
    m_opt.Monitor[0].Device_Path = stored;

    ASSERT_EQ(OpenRecordDevice(&m_opt, 0), 1);
    EXPECT_EQ(m_opt.Monitor[0].Device_Path, real);
    // The handle opened on the wrong device has been closed; the one left belongs to the real
    // controller.
    EXPECT_EQ(m_bus.OpenHandles(), 1);
    EXPECT_FALSE(VerifyDevicePath(stored, kVid, 0x1a2b, "usb&1-1.4_"));
    EXPECT_TRUE(VerifyDevicePath(real, kVid, 0x1a2b, "usb&1-1.4_"));
    EXPECT_FALSE(VerifyDevicePath(real, kVid + 1, 0x1a2b, "usb&1-1.4_"));
    EXPECT_FALSE(VerifyDevicePath(real, kVid, 0x1a2b, "usb&1-1_"));
}

// The stored path names port 9-9, where nothing is attached, so opening falls back to a search by
// product and unique id and stores the path it finds. When the controller is gone altogether, the
// handle is dropped but path and product id stay, so the record can be matched again once the
// controller returns.
TEST_F(RecordDevice, StalePathIsSearchedAgainAndAMissingControllerKeepsItsSettings) {
    m_opt.Monitor[0].Device_Path =
        "\\\\?\\hid#vid_0abc&pid_1a2b#usb&9-9_&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::string real = AddComposite(0x1a2b, "1-1.4");
    ASSERT_EQ(OpenRecordDevice(&m_opt, 0), 1);
    EXPECT_EQ(m_opt.Monitor[0].Device_Path, real);

    m_bus.Clear();
    EXPECT_EQ(OpenRecordDevice(&m_opt, 0), 0);
    EXPECT_FALSE(m_opt.Monitor[0].DeviceHandle);
    EXPECT_EQ(m_opt.Monitor[0].Device_Path, real);
    EXPECT_EQ(m_opt.Monitor[0].Device_Pid, 0x1a2b);

    // Only records below MultiMonitor are opened.
    AddComposite(0x1a2b, "1-1.4");
    // The controller is back on the bus, so the 0 comes from the record limit and not from a
    // missing device.
    m_opt.MultiMonitor = 0;
    EXPECT_EQ(OpenRecordDevice(&m_opt, 0), 0);
    EXPECT_EQ(OpenRecordDevice(&m_opt, 2), 0);
    EXPECT_EQ(OpenRecordDevice(nullptr, 0), 0);
}

}  // namespace
}  // namespace fennick
