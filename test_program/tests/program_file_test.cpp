// The test program file: the written document and what is read back from
// it, for every built-in item class, and the reader's answers to damaged
// or unusual files.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "test_program/ItemFactory.h"
#include "test_program/TestProgram.h"
#include "test_program/items/OpenShort.h"

namespace {

// Installs process-wide settings and scripted prompts for one test and removes them again. Keep
// one rig alive at a time: the destructor resets both globals, so an inner rig would leave an
// outer one without prompts. Tests declare the rig ahead of their programs, so the programs are
// destroyed first.
struct FileRig {
    explicit FileRig(const std::string& settings = "") {
        plat::SetSettings(plat::Settings::FromText(settings));
        plat::SetPrompts(&prompts);
    }
    ~FileRig() {
        // The destructor body runs before the members are destroyed, so the global pointer is
        // cleared while the prompts object still exists.
        plat::SetPrompts(nullptr);
        plat::SetSettings(plat::Settings::FromText(""));
    }
    std::string Save(const TestProgram& p) {
        std::ostringstream out;
        p.saveProgram(out);
        return out.str();
    }
    // The document comes from an in-memory stream. The name supplies the folder expected in
    // m_ProgramPath, "/programs" for the default.
    void Load(TestProgram& p, const std::string& text, const std::string& name = "/programs/line.xml") {
        std::istringstream in(text);
        p.loadProgram(in, name);
    }
    // Returns the texts of the boxes in the order they were recorded, so comparing the whole list
    // catches an extra message as well as a missing one.
    std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const auto& b : prompts.boxes()) out.push_back(b.text);
        return out;
    }
    plat::ScriptedPrompts prompts;
};

// Puts TestType first and TestName second because the reader insists on that order. The extra text
// is inserted unescaped, so a caller can pass elements, comments or CDATA.
std::string Item(const std::string& type, const std::string& more = "") {
    return "<TestItem><TestType>" + type + "</TestType><TestName>n</TestName>" + more + "</TestItem>";
}
std::string Program(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TestProgram name=\"P\">" + items + "</TestProgram>";
}

}  // namespace

TEST(ProgramFile, EveryClassRoundTrips) {
    FileRig rig;
    TestProgram out(nullptr);
    out.setProgramName("Line & Co");
    // Starts at 1 so that no written item has sub-type 0, the value expected back when the element
    // is left out.
    uint32_t sub = 1;
    for (const tp::ItemClass* cls : tp::BuiltInItemClasses()) {
        tp::ItemInit a;
        a.subType = sub;
        a.testName = cls->className + " item";
        std::shared_ptr<TestItem> item(cls->create(a));
        // The two remainders vary the flags independently: 1 gives console off and log on, 2 both
        // on, 3 both off, and 6 console on and log off.
        item->set_enConsole(sub % 2 == 0);
        item->set_enLog(sub % 3 != 0);
        // Multiples of 1.25 are exact in binary, so the later comparison needs no tolerance.
        item->set_LowLimit(-1.25 * sub);
        // Fifteen significant digits: a writer that rounded to fewer would fail the exact
        // comparison after reading.
        item->set_HighLimit(123456.789012345);
        // The characters <&> must be escaped on writing and restored on reading, and the number
        // makes each item's text different.
        item->set_StrValue("opt;" + std::to_string(sub) + ";<&>");
        // Inserting at the current count appends, so the item at index i carries sub-type i + 1.
        // The checks below rely on this.
        out.addAfterTestItem(out.getItemCount(), item);
        ++sub;
    }
    const std::string text = rig.Save(out);
    EXPECT_NE(text.find("name=\"Line &amp; Co\""), std::string::npos) << text;
    // A search backwards from offset 0 can match only at offset 0, so anything ahead of the
    // declaration makes it fail.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);  // no byte-order mark
    // Pins the layout: two spaces of indent per level and bare line feeds, since a carriage return
    // before either break would prevent the match.
    EXPECT_NE(text.find("\n  <TestItem>\n    <TestType>"), std::string::npos);

    TestProgram in(nullptr);
    rig.Load(in, text);
    EXPECT_TRUE(rig.Boxes().empty());
    EXPECT_EQ(in.getProgramName(), "Line & Co");
    EXPECT_EQ(in.m_ProgramPath, "/programs");
    const auto a = out.getTestList(), b = in.getTestList();
    // Stops the test on a mismatch, because the loop indexes both lists by the size of the first.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const TestItem& x = *a[i];
        const TestItem& y = *b[i];
        const tp::ItemClass& cls = tp::ItemFactory::instance().ClassOf(x);
        SCOPED_TRACE(cls.className);
        // Compares dynamic types: typeid on a reference to a polymorphic object names the class
        // actually created, so a reader that fell back to the base class would fail here.
        EXPECT_EQ(std::type_index(typeid(y)), std::type_index(typeid(x)));
        EXPECT_EQ(y.getTestName(), x.getTestName());
        EXPECT_EQ(y.get_enConsole(), x.get_enConsole());
        EXPECT_EQ(y.get_enLog(), x.get_enLog());
        EXPECT_EQ(y.get_Position(), int32_t(i));
        // Matches the plain base class alone; derived item classes go on to the full comparison.
        if (cls.type == typeid(TestItem)) {
            // Only the type, the name and the flags are written for it.
            EXPECT_EQ(y.get_SubType(), 0u);
            EXPECT_EQ(y.get_LowLimit(), 0);
            // Searches the whole document, which works because sub-types are unique. The closing
            // "<" keeps a search for 1 from matching 10.
            EXPECT_EQ(text.find("<SubType>" + std::to_string(i + 1) + "<"), std::string::npos);
            continue;
        }
        EXPECT_EQ(y.get_SubType(), x.get_SubType());
        EXPECT_EQ(y.get_LowLimit(), x.get_LowLimit());
        EXPECT_EQ(y.get_HighLimit(), x.get_HighLimit());
        EXPECT_EQ(y.get_StrValue(), x.get_StrValue());
    }
}

TEST(ProgramFile, OpenShortIsWrittenByItsXmlType) {
    FileRig rig;
    TestProgram out(nullptr);
    // With sub-type 10 the written type text differs from the class name, so the reader has to map
    // "OpenShort_Adv" back to OpenShort.
    out.addAfterTestItem(0, std::make_shared<OpenShort>(tp::ItemInit{10, 0, "os"}));
    const std::string text = rig.Save(out);
    EXPECT_NE(text.find("<TestType>OpenShort_Adv</TestType>"), std::string::npos) << text;
    TestProgram in(nullptr);
    rig.Load(in, text);
    ASSERT_EQ(in.getItemCount(), 1);
    EXPECT_NE(dynamic_cast<OpenShort*>(in.getTestList()[0].get()), nullptr);
    EXPECT_EQ(in.getTestList()[0]->get_SubType(), 10u);
}

// Each row is loaded into a fresh program with its own rig, then the item count, the messages and
// the program name are compared.
TEST(ProgramFile, ReaderAnswers) {
    struct Case {
        const char* what;
        std::string text;
        int items;
        std::vector<std::string> boxes;
        // Most rows use the Program helper, whose name is "P". The rows without a readable root
        // override this with an empty name.
        std::string name = "P";
    } cases[] = {
        {"flags", Program(Item("TestItem", "<EnableConsole>FALSE</EnableConsole><EnableLog>no</EnableLog>")), 1, {}},
        {"unknown third type",
         Program(Item("DrawBar") + Item("TestItem") + Item("Gadget") + Item("TestItem")),
         2,
         {"Unknown Test Type: Gadget"}},
        {"comments and instructions between items",
         Program("<!-- first -->" + Item("TestItem") + "<?pi x?>" + Item("TestItem")),
         2,
         {}},
        {"bad number",
         Program(Item("DrawBar") + Item("DrawBar", "<SubType>1</SubType><LowLimit>abc</LowLimit>")),
         1,
         {"Corrupted XML! LowLimit"}},
        {"bad sub-type", Program(Item("DrawBar", "<SubType>-1</SubType>")), 0, {"Corrupted XML! SubType"}},
        {"no TestType first",
         Program("<TestItem><TestName>n</TestName></TestItem>"),
         0,
         {"Corrupted XML! TestType not defined"}},
        {"no TestName second",
         Program("<TestItem><TestType>TestItem</TestType></TestItem>"),
         0,
         {"Corrupted XML! TestName not defined"}},
        {"other root", "<Program name=\"P\"/>", 0, {"Corrupted XML! TestProgram is not defined"}, ""},
        {"not XML", "<TestProgram", 0, {"Corrupted XML! TestProgram is not defined"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileRig rig;
        TestProgram p(nullptr);
        rig.Load(p, c.text);
        // Items ahead of a bad one stay and reading ends there. In "unknown third type" DrawBar
        // and TestItem give 2; skipping just Gadget would give 3.
        EXPECT_EQ(p.getItemCount(), c.items);
        EXPECT_EQ(rig.Boxes(), c.boxes);
        EXPECT_EQ(p.getProgramName(), c.name);
        // "FALSE" in capitals switches the flag off, while "no" does not count as false and the
        // log flag stays on.
        if (std::string(c.what) == "flags") {
            EXPECT_FALSE(p.getTestList()[0]->get_enConsole());
            EXPECT_TRUE(p.getTestList()[0]->get_enLog());
        }
    }
    // Declared after the loop, when the last row's rig has already reset the globals.
    FileRig rig;
    TestProgram p(nullptr);
    std::istringstream broken;
    // Sets the failure state by hand to imitate a file that could not be opened. The reader then
    // reports the name it was given.
    broken.setstate(std::ios::failbit);
    p.loadProgram(broken, "/x/missing.xml");
    EXPECT_EQ(rig.Boxes(), std::vector<std::string>{"The file /x/missing.xml was not found"});
}

// Limits are written with the installation's separator and read with
// either, so a file keeps its limits under the other regional setting.
TEST(ProgramFile, LimitsReadWithEitherDecimalSeparator) {
    {
        // The block ends this rig, and with it the comma setting, before the rows below install
        // their own.
        FileRig rig("TestProgram.DecimalSeparator = \",\"\n");
        TestProgram out(nullptr);
        auto item = std::make_shared<OpenShort>(tp::ItemInit{0, 0, "os"});
        item->set_LowLimit(1.5);
        out.addAfterTestItem(0, item);
        EXPECT_NE(rig.Save(out).find("<LowLimit>1,5</LowLimit>"), std::string::npos);
    }
    // Pairs both separators with both installations. The last row shows that an exponent is
    // accepted too: "1e3" reads as 1000.
    const struct {
        const char* installation;
        const char* low;
        double value;
    } cases[] = {
        {"", "1,5", 1.5}, {"", "-2.25", -2.25}, {",", "1,5", 1.5}, {",", "-2.25", -2.25}, {",", "1e3", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installation) + " reads " + c.low);
        // An empty installation text yields empty settings, so those rows run with the default
        // separator.
        FileRig rig(*c.installation ? std::string("TestProgram.DecimalSeparator = \"") + c.installation + "\"\n" : "");
        TestProgram in(nullptr);
        // The first DrawBar has no fields at all, which shows that limits may be absent; the
        // second carries the value under test.
        rig.Load(in, Program(Item("DrawBar") + Item("DrawBar", std::string("<SubType>0</SubType><LowLimit>") + c.low +
                                                                   "</LowLimit><HighLimit>2</HighLimit>")));
        ASSERT_EQ(in.getItemCount(), 2);
        EXPECT_TRUE(rig.Boxes().empty());
        EXPECT_EQ(in.getTestList()[1]->get_LowLimit(), c.value);
        EXPECT_EQ(in.getTestList()[1]->get_HighLimit(), 2);
    }
    // Both separators in one number are no number.
    FileRig rig;
    TestProgram in(nullptr);
    rig.Load(in, Program(Item("DrawBar", "<LowLimit>1.000,5</LowLimit>")));
    // "1.000,5" is neither cut short to 1 nor read as 1000.5: the item is refused and the program
    // stays empty.
    EXPECT_EQ(in.getItemCount(), 0);
    EXPECT_EQ(rig.Boxes(), std::vector<std::string>{"Corrupted XML! LowLimit"});
}

// The option text is the element's whole content: markup inside it is
// kept as written, text split by a comment or CDATA is joined.
TEST(ProgramFile, OptionTextIsTakenWhole) {
    // A child element decides how entities are treated: "x &amp; <i>y</i>" keeps its entity as
    // written, while "x &amp; y" without one is decoded to "x & y". In the last row the comment
    // vanishes and the pieces join into "1;<2>;3;4".
    const struct {
        const char* stored;
        const char* text;
    } cases[] = {
        {"10;<b>100</b>;5", "10;<b>100</b>;5"},
        {"x &amp; <i>y</i>", "x &amp; <i>y</i>"},
        {"x &amp; y", "x & y"},
        {"<![CDATA[1;<2>]]>;3<!-- note -->;4", "1;<2>;3;4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        FileRig rig;
        TestProgram in(nullptr);
        rig.Load(in, Program(Item("TouchPanel", std::string("<SubType>3</SubType><StrValue>") + c.stored + "</StrValue>")));
        ASSERT_EQ(in.getItemCount(), 1);
        EXPECT_EQ(in.getTestList()[0]->get_StrValue(), c.text);
        // Saved and read again, the text stays what it is.
        TestProgram again(nullptr);
        // A writer that escaped kept markup differently from how the reader takes it would change
        // the text on this second pass.
        rig.Load(again, rig.Save(in));
        ASSERT_EQ(again.getItemCount(), 1);
        EXPECT_EQ(again.getTestList()[0]->get_StrValue(), c.text);
    }
}

// Of two "SubType" elements the first decides the class's texts and what
// is kept, so a save and a reload give the same item.
TEST(ProgramFile, FirstOfTwoSubTypesDecides) {
    FileRig rig;
    TestProgram in(nullptr);
    // The second SubType follows another field and holds 0, so a reader that let the last one win
    // would return 0 instead of 10.
    rig.Load(in, Program(Item("OpenShort", "<SubType>10</SubType><LowLimit>1</LowLimit><SubType>0</SubType>")));
    ASSERT_EQ(in.getItemCount(), 1);
    EXPECT_EQ(in.getTestList()[0]->get_SubType(), 10u);
    const std::string text = rig.Save(in);
    // The item was loaded as plain "OpenShort" but is saved under the text that belongs to
    // sub-type 10.
    EXPECT_NE(text.find("<TestType>OpenShort_Adv</TestType>"), std::string::npos) << text;
    EXPECT_NE(text.find("<SubType>10</SubType>"), std::string::npos) << text;
    TestProgram again(nullptr);
    rig.Load(again, text);
    ASSERT_EQ(again.getItemCount(), 1);
    EXPECT_EQ(again.getTestList()[0]->get_SubType(), 10u);
    EXPECT_EQ(again.getTestList()[0]->get_XML_TestType(), "OpenShort_Adv");
}
