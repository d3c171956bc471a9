// The connection, identity and PID/VID items, created through the item
// factory and run against a simulated family S controller whose identity
// block sits in its memory and whose P-Flash store keeps its USB ids. The
// reboot handshake is answered the way the main window answers it: the
// cell moves to "removed" when the controller leaves and to "reconnected"
// when a controller with the ids searched for is back.
#include "controller/BrisvaneDevice.h"
#include "parameters/DefaultConfigTable.h"
#include "platform/text/NumberText.h"
#include "protocol/Reports.h"
#include "simulator/device_memory.h"
#include "simulator/flash/FlashS.h"
#include "simulator/flash/PFlashIds.h"
#include "simulator/image_config.h"
#include "test_program/TestProgram.h"
#include "test_program/items/ConnectDevice.h"
#include "test_program/items/DeviceInfo.h"
#include "test_program/tests/item_rig.h"

#include <gtest/gtest.h>

namespace {

using itemtest::Rig;

// The expected log lines spell this value out as 00C0FFEE, so a change here has to be made there
// as well.
constexpr uint32_t kHardwareId = 0x00C0FFEE;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Shared setup for the item tests. Connect must run first, since sim is null until then, and may
// run again for a fresh controller within one test. Items made by Make act on the rig's device,
// while the controller's side is checked through sim: its memory, its command log and its
// transcript. The search ids steer which controller Answer looks for after a restart.
class IdentityItems : public testing::Test {
protected:
    // The controller, its parameter table and random-access list as the
    // connection leaves them; fields: the random-access parameters.
    void Connect(std::vector<sim::MemoryField> fields = sim::TestTemplateFields(), uint16_t pid = 0x0001,
                 sim::Lifecycle::Restart restart = sim::Lifecycle::Restart::Normal) {
        if (sim) sim->Leave();  // one controller on the bus at a time
        sim::Profile p = sim::Profile::FamilyS(itemtest::kFirmwareS);
        p.productId = pid;
        p.id.hardwareId = kHardwareId;
        p.id.serialNo = 4711;
        sim = &rig.Connect(p);
        sim->lifecycle().restart = restart;
        // The identity memory, the stored ids and the device's parameter list are built from the
        // same fields, so both sides agree on names, addresses, kinds and sizes.
        sim::InstallIdentityMemory(*sim, fields);
        sim::InstallStoredUsbIds(*sim, fields);
        Parameters& t = dev().m_Parameters;
        // Tests call Connect in loops on the same device, so rows from the previous round have to
        // go before the table is filled again.
        t.clear();
        for (const DefaultConfigRow& r : DefaultConfigRows())
            t.insertEntry(r.name, r.label, 1, r.chip, r.adr, r.data, 2, 0, 0xFFFF);
        t.create_label_vector_map();
        std::vector<RandomAccessParameter> list;
        for (const sim::MemoryField& f : fields)
            list.emplace_back(f.name, f.name, f.group, "", f.address, f.kind, f.size, "");
        dev().set_RandomAccessParameters(list);
        dev().openRandomAccessParameters();
        dev().m_HidParams->findDevice(itemtest::kVid, 0, "");
        // The search starts with the ids the controller connects under. A test that programs new
        // ids has to set its own after Connect, as this would overwrite them.
        searchVid = itemtest::kVid;
        searchPid = pid;
        sim->Subscribe([this](sim::LinkEvent e) { Answer(e); });
        // Family S takes its hardware id and serial number from the
        // random-access parameters at the connection.
        dev().set_hardwareId(p.id.hardwareId);
        dev().set_serialNo(p.id.serialNo);
        // Drops the traffic of the connection, so that RandomAccessWrites counts what the item
        // sends. SoftResets reads the controller's command log instead.
        sim->transcript().Clear();
    }

    // The main window's part of the reboot handshake.
    void Answer(sim::LinkEvent e) {
        // The state the cell is expected to hold goes in together with the new one: a removal is
        // meant to be noted while an item waits for it.
        int32_t cell = REBOOT_WAIT_REMOVAL;
        if (e == sim::LinkEvent::Left) {
            dev().exchange_RebootDevice(cell, REBOOT_REMOVED);
        } else if (e == sim::LinkEvent::Returned) {
            // The three handles are searched anew before the cell changes, so an item that sees
            // "reconnected" finds them already looked up. The outcome depends on the touch handle
            // alone: if no controller answers to the searched ids, the cell reports a failed
            // reconnect.
            dev().m_HidTouch.findDevice(searchVid, searchPid, "");
            dev().m_HidCustom.findDevice(searchVid, searchPid, "");
            dev().m_HidParams->findDevice(searchVid, searchPid, "");
            dev().set_RebootDevice(dev().m_HidTouch.isDeviceAttached() ? REBOOT_RECONNECTED : REBOOT_RECONNECT_FAILED);
        }
    }

    std::unique_ptr<TestItem> Make(const std::string& type, uint32_t subType, const std::string& name = "item") {
        auto item = tp::ItemFactory::instance().Create(type, {subType, 0, name, &rig.device});
        EXPECT_TRUE(item);
        return item;
    }

    BrisvaneDevice& dev() { return rig.device; }
    const RandomAccessParameter* Param(const std::string& name) {
        for (const RandomAccessParameter& p : dev().get_RandomAccessParameters())
            if (p.get_Name() == name) return &p;
        return nullptr;
    }
    // Reads the controller's own memory rather than the device's copy. The fields must be those
    // given to Connect when a test changed them, and an unknown name yields a marker that matches
    // none of the ids used here.
    uint32_t Memory(const std::string& name, const std::vector<sim::MemoryField>& fields = sim::TestTemplateFields()) {
        for (const sim::MemoryField& f : fields)
            if (f.name == name) return sim::ReadField(*sim, f);
        return 0xDEADBEEF;
    }
    // Random-access writes the controller received (not the read requests).
    int RandomAccessWrites() {
        int n = 0;
        // The kind byte tells a write from a read request, which carries just an address. The size
        // check comes first so that a short report is not read past its end.
        for (const auto& e : sim->transcript().Of(sim::Transfer::SetFeature, proto::ra::kReport))
            if (e.data.size() > proto::ra::kKindAt && e.data[proto::ra::kKindAt] != proto::ra::kAddressOnly) ++n;
        return n;
    }
    int SoftResets() {
        auto lock = sim->Lock();
        int n = 0;
        // The comparison adds 1 for a soft reset and 0 for other commands.
        for (const sim::CommandLogEntry& c : sim->state().commands) n += c.code == devcmd::kSoftReset;
        return n;
    }

    Rig rig;
    sim::SimController* sim = nullptr;
    uint16_t searchVid = 0, searchPid = 0;
};

// ---- ConnectDevice ----

TEST_F(IdentityItems, ConnectComparesTheUsbIds) {
    // The item takes the expected PID from the low limit and the expected VID from the high limit,
    // and logs the value found with the expected one in brackets: 10 is 000A and 6699 is 1A2B. An
    // expected 0x11A2B still passes, because its low 16 bits are 1A2B.
    struct Case {
        double pid, vid;
        uint32_t code;
        const char* lines;
    } cases[] = {
        {10, 6699, 0, "PID(H)=000A (000A)\r\nVID(H)=1A2B (1A2B)\r\n"},
        {11, 6699, 1004, "PID(H)=000A (000B)\r\nVID(H)=1A2B (1A2B)\r\n"},
        {10, 0x11A2B, 0, "PID(H)=000A (000A)\r\nVID(H)=1A2B (1A2B)\r\n"},  // low 16 bits
    };
    Connect(sim::TestTemplateFields(), 0x000A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        auto item = Make("ConnectDevice", 0);
        EXPECT_EQ(item->get_XML_TestName(), "Connect");
        item->setLowLimit(c.pid);
        item->setHighLimit(c.vid);
        item->Execute();
        EXPECT_EQ(item->get_State(), c.code ? ItemFail : ItemPass);
        EXPECT_EQ(item->get_Errorcode(), c.code);
        EXPECT_EQ(item->get_ErrorMsg(), c.code ? "Unknown Device" : "");
        EXPECT_EQ(item->getLogContent(), c.lines);
        EXPECT_TRUE(Has(item->getConsole(), c.lines));
    }
}

TEST_F(IdentityItems, CustomerIdsPassAndAreReadByTheProgram) {
    Connect();
    std::shared_ptr<TestItem> item = Make("ConnectDevice", 1, "Customer PID/VID");
    EXPECT_EQ(item->get_HighLimit(), 1);
    EXPECT_EQ(item->get_LowLimit(), 0);
    item->setLowLimit(0x0002);
    item->setHighLimit(0x1A2C);
    item->setStrValue("5;3");
    // A copy keeps the ids (its description sets limits of its own).
    const ConnectDevice copy(static_cast<const ConnectDevice&>(*item));
    EXPECT_EQ(copy.get_LowLimit(), 0x0002);
    EXPECT_EQ(copy.get_HighLimit(), 0x1A2C);
    EXPECT_EQ(copy.get_XML_TestName(), "Customer PID/VID");
    TestProgram program(&rig.device);
    program.addAfterTestItem(-1, item);
    program.getPIDVID();
    EXPECT_EQ(program.m_DefinedPID, 0x0002u);
    EXPECT_EQ(program.m_DefinedVID, 0x1A2Cu);
    EXPECT_EQ(program.m_DefinedBootTime, 3);
    ASSERT_TRUE(program.Execute(false));
    EXPECT_EQ(item->get_State(), ItemPass);
    EXPECT_EQ(SoftResets(), 0);
}

TEST_F(IdentityItems, ResetDeviceFollowsTheHandshake) {
    using R = sim::Lifecycle::Restart;
    // The waits are lower bounds in milliseconds. A controller that does not leave costs 1000 + 21
    // * 500 = 11500, one that leaves but does not return 1000 + 1000 + 61 * 500 = 32500. They are
    // measured on the rig's clock.
    struct Case {
        R restart;
        uint32_t code;
        const char* message;
        int64_t minMs;  // waited at least
    } cases[] = {
        {R::Normal, 0, "", 1000},
        {R::NeverLeave, 1005, "Timeout to Reset Device", 1000 + 21 * 500},
        {R::NeverReturn, 1006, "Timeout to Reboot Device", 1000 + 1000 + 61 * 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh controller per case, as the restart behaviour is set at the connection and the
        // last case ends with the controller gone.
        Connect(sim::TestTemplateFields(), 0x0001, c.restart);
        auto item = Make("ConnectDevice", 2);
        EXPECT_EQ(item->get_XML_TestName(), "Reset Device");
        const int64_t start = rig.bench.clock.SteadyMs();
        item->Execute();
        EXPECT_GE(rig.bench.clock.SteadyMs() - start, c.minMs);
        EXPECT_EQ(item->get_Errorcode(), c.code);
        EXPECT_EQ(item->get_ErrorMsg(), c.message);
        EXPECT_EQ(item->get_State(), c.code ? ItemFail : ItemPass);
        // The cell has to be idle again after a timeout too, or the next item would start from a
        // stale handshake.
        EXPECT_EQ(dev().get_RebootDevice(), REBOOT_IDLE);
        EXPECT_EQ(SoftResets(), 1);
        // This message belongs to the second wait, which starts once the removal was seen, so it
        // is absent when the controller does not leave. The watchdog message comes before it and
        // appears in all three cases.
        EXPECT_EQ(Has(item->getConsole(), "Please wait while device reset ..."), c.restart != R::NeverLeave);
        EXPECT_TRUE(Has(item->getConsole(), "Please wait while watchdog counter expires ..."));
    }
}

// ---- DeviceInfo ----

TEST_F(IdentityItems, CheckFwidSelectsChecksAndTheLastMismatchWins) {
    Connect();
    Parameters& t = dev().m_Parameters;
    // The size counts both end channels: 17 - 2 + 1 = 16 wide and 10 - 1 + 1 = 10 high.
    t.set("Phy_X1", 2), t.set("Phy_Xn", 17), t.set("Phy_Y1", 1), t.set("Phy_Yn", 10);  // 16 x 10
    const std::string hw = "00C0FFEE", fw = HexUpper(itemtest::kFirmwareS, 8);
    // The expected string is four fields of eight hex digits: H/W id, F/W id, width and height, so
    // 16 and 10 read 00000010 and 0000000A.
    const std::string right = hw + fw + "00000010" + "0000000A";
    const std::string all = "H/W ID(H)=00C0FFEE (00C0FFEE)\r\nF/W ID(H)=" + fw + " (" + fw +
                            ")\r\nTP Width=16 (16)\r\nTP Height=10 (10)\r\n";
    // The subtype is a bit sum: 1 for H/W id, 2 for F/W id, 4 for width, 8 for height; 15 and 16
    // both check all four. Their codes are 1602 to 1605 in that order, and a later mismatch
    // replaces an earlier one. In the first case of 12, the width is wrong (17) and the height is
    // missing and reads as 0, so the result is 1605 rather than 1604.
    struct Case {
        uint32_t subType;
        std::string expected;
        uint32_t code;
        std::string lines;
        std::string measured;
    } cases[] = {
        {3, "", 1603, "H/W ID(H)=00C0FFEE (00000000)\r\nF/W ID(H)=" + fw + " (00000000)\r\n",
         hw + fw + "00000000" + "00000000"},
        {9, right, 0, "H/W ID(H)=00C0FFEE (00C0FFEE)\r\nTP Height=10 (10)\r\n",
         hw + "00000000" + "00000000" + "0000000A"},
        {12, hw + fw + "00000011", 1605, "TP Width=16 (17)\r\nTP Height=10 (0)\r\n",
         "00000000" + std::string("00000000") + "00000010" + "0000000A"},
        {12, hw + fw + "000000110000000A", 1604, "TP Width=16 (17)\r\nTP Height=10 (10)\r\n",
         "0000000000000000000000100000000A"},
        {15, right, 0, all, hw + fw + "00000010" + "0000000A"},
        {16, right + "trailing text", 0, all, hw + fw + "00000010" + "0000000A"},
        {1, "zz", 1602, "H/W ID(H)=00C0FFEE (00000000)\r\n", hw + "000000000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subType);
        auto item = Make("DeviceInfo", c.subType);
        EXPECT_EQ(item->get_XML_TestName(), "Check FWID");
        item->setStrValue(c.expected);
        item->Execute();
        EXPECT_EQ(item->get_Errorcode(), c.code);
        EXPECT_EQ(item->get_State(), c.code ? ItemFail : ItemPass);
        EXPECT_EQ(item->getLogContent(), c.lines);
        // The item brings the expected text to exactly 32 characters: longer text is cut, shorter
        // text is filled with zeros at the end. So "zz" keeps its letters and gains 30 zeros.
        std::string expected = c.expected.substr(0, std::min<size_t>(c.expected.size(), 32));
        expected.resize(32, '0');
        ASSERT_EQ(item->getStrValue().size(), 64u);
        // After a run the string holds the expected half followed by the measured half, in which
        // fields that were not selected stay zero.
        EXPECT_EQ(item->getStrValue(), expected + c.measured);
        // A second run reads the same expected part.
        item->Execute();
        // The item's string now also carries the measured half, so this fails if a run took more
        // than the first 32 characters as its expectation.
        EXPECT_EQ(item->get_Errorcode(), c.code);
        EXPECT_EQ(item->getStrValue(), expected + c.measured);
    }
}

TEST_F(IdentityItems, GetHwSnFwPrintsTheSelectedIdentity) {
    Connect();
    {
        // The lock is confined to this block, so it is released before the device reads the
        // configuration from the controller.
        auto lock = sim->Lock();
        sim::SetConfigValue(*sim, "XMLS_ID1", 0x12AB);
        sim::SetConfigValue(*sim, "XMLS_ID2", 0x7);
    }
    // The values were set on the controller's side; this read brings them to the device before the
    // item prints them.
    ASSERT_TRUE(dev().rx_usb());
    const std::string ids = "XMLS_ID1(H)=12AB\r\nXMLS_ID2(H)=0007\r\n";
    // The subtype is 100 plus a selection: 1 adds the H/W id, 6 adds serial number and F/W id, and
    // the two XMLS ids are printed in each case.
    struct Case {
        uint32_t subType;
        std::string lines;
    } cases[] = {
        {100, ids},
        {101, "H/W ID(H)=00C0FFEE\r\n" + ids},
        {106, "SN=4711\r\nF/W ID(H)=" + DeviceInfo::FirmwareText(itemtest::kFirmwareS) + "\r\n" + ids},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subType);
        auto item = Make("DeviceInfo", c.subType);
        EXPECT_EQ(item->get_XML_TestName(), "Get HW/SN/FW");
        item->Execute();
        EXPECT_EQ(item->get_State(), ItemPass);
        EXPECT_EQ(item->getLogContent(), c.lines);
    }
}

TEST(DeviceInfoText, FirmwareText) {
    // The hex digits split as 1, 3, 30, 2 and FFF: version 1.3.30, the letter S for the digit 2,
    // and revision 0xFFF = 4095. The digit 1 gives T, while 3 and 8 both give X. An id of zero
    // gives an empty text instead of a version made of zeros.
    EXPECT_EQ(DeviceInfo::FirmwareText(0x13302FFF), "S1.3.30 (r4095)");
    EXPECT_EQ(DeviceInfo::FirmwareText(0x00001000), "T0.0.00 (r0)");
    EXPECT_EQ(DeviceInfo::FirmwareText(0x13303025), "X1.3.30 (r37)");
    EXPECT_EQ(DeviceInfo::FirmwareText(0x13308025), "X1.3.30 (r37)");
    EXPECT_EQ(DeviceInfo::FirmwareText(0), "");
}

TEST_F(IdentityItems, CheckRefImgComparesTheStoredSetting) {
    struct Case {
        double low;
        uint32_t code;
        const char* line;
    } cases[] = {
        {46, 0, "AUTOCAL_GEN_CONF(H)=0x002E (0x002E)\r\n"},
        {47, 1609, "AUTOCAL_GEN_CONF(H)=0x002E (0x002F)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Connect();
        {
            auto lock = sim->Lock();
            sim::SetConfigValue(*sim, "AUTOCAL_GEN_CONF", 0x002E);
            // The stored image is a copy taken while the setting is 0x002E. Clearing the live
            // value afterwards makes the two differ, so the logged 002E can only come from the
            // store.
            sim->state().flashS->pflashStored = sim->state().configImage;
            sim->state().flashS->pflashValid = true;
            sim::SetConfigValue(*sim, "AUTOCAL_GEN_CONF", 0);  // only the store holds it
        }
        auto item = Make("DeviceInfo", 200);
        EXPECT_EQ(item->get_XML_TestName(), "Check RefImg Status");
        item->setLowLimit(c.low);
        item->Execute();
        EXPECT_EQ(item->get_Errorcode(), c.code);
        EXPECT_EQ(item->get_State(), c.code ? ItemFail : ItemPass);
        EXPECT_EQ(item->getLogContent(), c.line);
        // Pass or fail, the item must hand the controller back with its flash locked, touch
        // reporting on and streaming off. The lock ends with the iteration, before the next
        // Connect.
        auto lock = sim->Lock();
        EXPECT_TRUE(sim->state().flashLocked);
        EXPECT_TRUE(sim->state().touchReporting);
        EXPECT_FALSE(sim->state().streamOn);
    }
}

// ---- SetupPIDVID ----

// The template's fields with one changed (kind, size) or left out.
std::vector<sim::MemoryField> Fields(const std::string& name, int kind, int size = 2) {
    // A negative kind drops the named field; otherwise its kind and size are both replaced, the
    // size by 2 unless given. The loop works on copies, so the template stays as it is.
    std::vector<sim::MemoryField> out;
    for (sim::MemoryField f : sim::TestTemplateFields()) {
        if (f.name == name) {
            if (kind < 0) continue;
            f.kind = static_cast<uint16_t>(kind);
            f.size = static_cast<uint16_t>(size);
        }
        out.push_back(f);
    }
    return out;
}

TEST_F(IdentityItems, UpdateWritesStoresAndComparesTheIds) {
    Connect();
    {
        // Ids in RAM that differ from the new ones.
        auto lock = sim->Lock();
        // Bytes are stored low first, so both ids read 0x1234 before the update.
        for (const sim::MemoryField& f : sim::TestTemplateFields())
            if (f.name == "VendorID" || f.name == "ProductID")
                sim->state().memory.Write(f.address, sim::Bytes{0x34, 0x12});
    }
    auto item = Make("SetupPIDVID", 0);
    EXPECT_EQ(item->get_XML_TestName(), "Program PID/VID");
    item->setLowLimit(1);
    item->setHighLimit(6699);
    item->Execute();
    EXPECT_EQ(item->get_State(), ItemPass) << item->get_Errorcode() << " " << item->get_ErrorMsg();
    EXPECT_EQ(Memory("VendorID"), 0x1A2Bu);
    EXPECT_EQ(Memory("ProductID"), 0x0001u);
    EXPECT_EQ(item->getLogContent(), "PID(H)=0001 (0001)\r\nVID(H)=1A2B (1A2B)\r\n");
    // One unbroken text is searched for, so it fixes the order of the steps as well: the
    // configuration is erased before it is written, and the ids are read again after the store was
    // read back, before they are compared.
    EXPECT_TRUE(Has(item->getConsole(),
                    "PID/VID Update to Flash ...\r\nReading Configuration ...\r\nReading Identification ...\r\n"
                    "Writing PID/VID ...\r\nErasing Config ...\r\nWriting Config ...\r\nReading Config ...\r\n"
                    "Writing Configuration ...\r\nReading Identification After Updated ...\r\n"
                    "Comparing PID/VID ...\r\nPID(H)=0001 (0001)\r\nVID(H)=1A2B (1A2B)\r\n"));
    // No option was set, so the update ends without a restart.
    EXPECT_EQ(SoftResets(), 0);

    // The compare reads the store back: RAM changed since then does not count.
    {
        // RAM now says 0x0009 while the store says 0x0001. The first compare below passes with 1
        // only because the stored configuration is loaded before the ids are read.
        auto lock = sim->Lock();
        for (const sim::MemoryField& f : sim::TestTemplateFields())
            if (f.name == "ProductID") sim->state().memory.Write(f.address, sim::Bytes{0x09, 0x00});
    }
    struct Case {
        double pid, vid;
        uint32_t code;
    } cases[] = {{1, 6699, 0}, {2, 6699, 2508}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        auto compare = Make("SetupPIDVID", 1);
        EXPECT_EQ(compare->get_XML_TestName(), "Compare PID/VID");
        compare->setLowLimit(c.pid);
        compare->setHighLimit(c.vid);
        compare->Execute();
        EXPECT_EQ(compare->get_Errorcode(), c.code);
        EXPECT_EQ(compare->get_State(), c.code ? ItemFail : ItemPass);
        EXPECT_TRUE(Has(compare->getConsole(),
                        "PID/VID Compare from Flash ...\r\nReading Config ...\r\n"
                        "Writing Configuration ...\r\nReading Identification ...\r\n"));
        EXPECT_EQ(Has(compare->getConsole(), "Warning: Comparing PID/VID Parameters Error !!"), c.code != 0);
    }
}

TEST_F(IdentityItems, MissingParametersFailBeforeAnyWrite) {
    struct Case {
        const char* name;
        std::vector<sim::MemoryField> fields;
        uint32_t subType;
        uint32_t code;
        const char* warning;
    } cases[] = {
        {"no list, update", {}, 0, 2403, "Warning: Identification Parameters Is Null !!"},
        {"no list, compare", {}, 1, 2505, "Warning: Identification Parameters Is Null !!"},
        {"no VendorID, update", Fields("VendorID", -1), 0, 2405, "Warning: PID/VID Parameters Is Null !!"},
        {"no VendorID, compare", Fields("VendorID", -1), 1, 2507, "Warning: PID/VID Parameters Is Null !!"},
        // A VendorID whose kind holds no number is not written as one.
        {"text VendorID", Fields("VendorID", 7), 0, 2406, "Warning: Writing PID/VID Parameters Error !!"},
        // A stored value wider than an id is no id (not its low 16 bits).
        {"wide ProductID", Fields("ProductID", 1, 4), 1, 2507, "Warning: PID/VID Parameters Is Null !!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.fields);
        {
            // The store is filled and marked valid, so a failure below stems from the parameters
            // and not from an empty store.
            auto lock = sim->Lock();
            sim->state().flashS->pflashStored = sim->state().configImage;
            sim->state().flashS->pflashValid = true;
            for (const sim::MemoryField& f : c.fields)
                if (f.name == "ProductID" && f.size == 4) sim->state().memory.Write(f.address, sim::Bytes{1, 0, 1, 0});
        }
        auto item = Make("SetupPIDVID", c.subType);
        item->setLowLimit(0x0001);
        // The wide ProductID holds the bytes 1, 0, 1, 0, which is 0x00010001. Cut to 16 bits it
        // would equal the expected PID 0x0001 and pass, so the item has to reject it by its full
        // value.
        item->setHighLimit(0x00010001);  // the low 16 bits, 0x0001, match the wide value's
        item->Execute();
        EXPECT_EQ(item->get_Errorcode(), c.code);
        EXPECT_EQ(item->get_State(), ItemFail);
        EXPECT_TRUE(Has(item->getConsole(), c.warning));
        // This covers the unusable VendorID as well: the item must find the problem before it has
        // written either id, or the controller would be left with a half-changed pair.
        EXPECT_EQ(RandomAccessWrites(), 0);
        auto lock = sim->Lock();
        EXPECT_TRUE(sim->state().touchReporting);
        EXPECT_FALSE(sim->state().streamOn);
    }
}

TEST_F(IdentityItems, RestartOnlyForAWholeNumberAboveZero) {
    // An option that is no positive whole number is not an error: the update still passes and just
    // skips the restart. With "3" the controller comes back under unchanged ids, so the default
    // search ids find it.
    struct Case {
        const char* option;
        bool restart;
    } cases[] = {{"0", false}, {"abc", false}, {"", false}, {"-3", false}, {"3", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Connect();
        auto item = Make("SetupPIDVID", 0);
        item->setLowLimit(1);
        item->setHighLimit(6699);
        item->setStrValue(c.option);
        item->Execute();
        EXPECT_EQ(item->get_State(), ItemPass) << item->get_Errorcode();
        EXPECT_EQ(SoftResets(), c.restart ? 1 : 0);
        EXPECT_EQ(Has(item->getConsole(), "Please wait while device reset ..."), c.restart);
        EXPECT_EQ(dev().get_RebootDevice(), REBOOT_IDLE);
    }
}

TEST_F(IdentityItems, RestartComesBackUnderTheNewIds) {
    // VendorID of kind 2 (decimal): written as "6700", it survives the reset.
    const std::vector<sim::MemoryField> fields = Fields("VendorID", 2);
    Connect(fields);
    // Set after Connect, which fills in the old ids. With those, Answer would look for a
    // controller that no longer exists and report a failed reconnect.
    searchVid = 0x1A2C;  // the new ids are the ones searched for after the restart
    searchPid = 0x0002;
    auto item = Make("SetupPIDVID", 0);
    item->setLowLimit(2);
    item->setHighLimit(6700);
    item->setStrValue("1");
    item->Execute();
    EXPECT_EQ(item->get_State(), ItemPass) << item->get_Errorcode() << " " << item->get_ErrorMsg();
    // The value is kept as decimal text for this kind: 6700 is 0x1A2C.
    EXPECT_EQ(Param("VendorID")->get_Value(), "6700");
    EXPECT_EQ(item->getLogContent(), "PID(H)=0002 (0002)\r\nVID(H)=1A2C (1A2C)\r\n");
    // The profile shows the ids the controller itself came back with, so the stored pair took
    // effect at the restart and was not just echoed in the item's log.
    EXPECT_EQ(sim->profile().vendorId, 0x1A2C);
    EXPECT_EQ(sim->profile().productId, 0x0002);
    EXPECT_EQ(Memory("VendorID", fields), 6700u);
    EXPECT_TRUE(dev().m_HidTouch.isDeviceAttached());
    EXPECT_EQ(dev().get_RebootDevice(), REBOOT_IDLE);
    EXPECT_EQ(SoftResets(), 1);

    // The old ids find nothing any more.
    usbHidCommunication old{0, 2, 8, 65, 0};
    old.findDevice(itemtest::kVid, 0x0001, "");
    EXPECT_FALSE(old.isDeviceAttached());

    // The compare after the restart reads the stored ids.
    auto compare = Make("SetupPIDVID", 1);
    compare->setLowLimit(2);
    compare->setHighLimit(6700);
    // Passes without another update, which shows that the store kept the new pair across the
    // restart.
    compare->Execute();
    EXPECT_EQ(compare->get_State(), ItemPass) << compare->get_Errorcode();
}

TEST_F(IdentityItems, RestartTimeouts) {
    using R = sim::Lifecycle::Restart;
    // The same two timeouts as for the plain device reset, with the same messages but this item's
    // own codes. The ids are written before the restart, so the item fails here although the
    // update itself was done.
    struct Case {
        R restart;
        uint32_t code;
        const char* message;
    } cases[] = {{R::NeverLeave, 2415, "Timeout to Reset Device"}, {R::NeverReturn, 2416, "Timeout to Reboot Device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Connect(sim::TestTemplateFields(), 0x0001, c.restart);
        auto item = Make("SetupPIDVID", 0);
        item->setLowLimit(1);
        item->setHighLimit(6699);
        item->setStrValue("3");
        item->Execute();
        EXPECT_EQ(item->get_Errorcode(), c.code);
        EXPECT_EQ(item->get_ErrorMsg(), c.message);
        EXPECT_EQ(item->get_State(), ItemFail);
        EXPECT_EQ(dev().get_RebootDevice(), REBOOT_IDLE);
    }
}

}  // namespace
