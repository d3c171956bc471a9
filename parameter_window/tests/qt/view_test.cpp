// The Qt view of the parameter window shows what the model holds: tab
// pages, hidden columns and rows, shades from the model, bold cells, tool
// tips and read-only cells; a header click sorts the model and recolours.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <sstream>

#include "controller/BrisvaneDevice.h"
#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentRows.h"
#include "parameter_window/DeviceParameters.h"
#include "parameter_window/qt/DeviceParametersView.h"
#include "platform/Prompts.h"
#include "platform/qt/WindowsFonts.h"

namespace {

class ViewTest : public testing::Test {
protected:
    // Installs the prompts before the load, then takes the record the long way round: row list to
    // record, record to document text without a byte-order mark, text through a stream into
    // LoadXML. The tests therefore see rows that passed through the same reader as a file on disk.
    void SetUp() override {
        plat::SetPrompts(&prompts);
        // The three Gain rows stand in the order C, B, A so that sorting by name has a visible
        // effect, and the row that must be hidden sits in the middle so that the striping can be
        // checked around it.
        const XXMLSTRUCT record = cfgdoc::ParseRowList(
            "header,FirmwareName,T1.3.31\n"
            "header,Hash,a1b2c3d4e5f60718293a4b5c6d7e8f9012345678\n"
            "param,Touch,Gain,C_GAIN,Gain c,1,0,0x0,0x0001,2,0x0,0xFFFF,false\n"
            "param,Touch,Gain,B_HIDDEN,Hidden b,1,0,0x0,0x0002,2,0x0,0xFFFF,true\n"
            "param,Touch,Gain,A_GAIN,Gain a,1,0,0x0,0x0003,2,0x0,0xFFFF,false\n"
            "param,Panel,Size,WIDTH,Width,2,0,0x0,0x0010,2,0x0,0xFFFF,false\n");
        cfgdoc::WriteOptions options;
        options.randomSection = false;
        std::istringstream in(cfgdoc::WriteDocumentText(record, options, false));
        params.LoadXML(&in);
    }
    // Clears the global pointer before the fixture's own prompts object is destroyed.
    void TearDown() override { plat::SetPrompts(nullptr); }

    // Declaration order matters: params is built on device, so device has to come first and is
    // destroyed after it.
    plat::ScriptedPrompts prompts;
    BrisvaneDevice device;
    DeviceParameters params{device};
};

QColor Background(QTableWidget* t, int row) { return t->item(row, 0)->background().color(); }

}  // namespace

TEST_F(ViewTest, ShowsTheModel) {
    DeviceParametersView view(params);
    EXPECT_EQ(view.windowTitle(), "Device Parameters - T1.3.31");
    ASSERT_EQ(view.tabs()->count(), 2);
    EXPECT_EQ(view.tabs()->tabText(0), "Touch");
    EXPECT_EQ(view.tabs()->widget(0)->property("Tag").toString(), "LegacyParameters");

    QTableWidget* touch = view.TableOfTab(0);
    // ASSERT rather than EXPECT, because the lines below dereference the table; the row count is
    // asserted for the same reason.
    ASSERT_NE(touch, nullptr);
    EXPECT_FALSE(touch->alternatingRowColors());
    ASSERT_EQ(touch->rowCount(), 3);
    EXPECT_FALSE(touch->isRowHidden(0));
    EXPECT_TRUE(touch->isRowHidden(1));
    EXPECT_FALSE(touch->isRowHidden(2));
    // Only SubGroup, Name and Value show.
    int shown = 0;
    for (int c = 0; c < touch->columnCount(); ++c) shown += touch->isColumnHidden(c) ? 0 : 1;
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(touch->horizontalHeaderItem(5)->text(), "Value");
    // Shades from the model: the hidden row does not break the stripes.
    EXPECT_EQ(Background(touch, 0), QColor(211, 211, 211));
    // Row 2 is the second visible row and takes the darker shade. Were the hidden row 1 counted,
    // row 2 would have the same shade as row 0.
    EXPECT_EQ(Background(touch, 2), QColor(169, 169, 169));
    EXPECT_TRUE(touch->item(0, 5)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(touch->item(0, 2)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(view.ControlWidget("button_read")->isEnabled(), false);
    EXPECT_EQ(view.ControlWidget("button_loadXML")->text(), "Load File");
}

TEST_F(ViewTest, HeaderClickSortsTheModelAndEditsReachIt) {
    DeviceParametersView view(params);
    std::vector<std::string> edited;
    view.SetCellEditHandler(
        [&](size_t, size_t row, const std::string& column) { edited.push_back(column + ":" + std::to_string(row)); });
    // The Name column of the Touch grid.
    view.TableOfTab(0)->horizontalHeader()->sectionClicked(2);
    // C, B, A becomes A, B, C, so the hidden row keeps index 1 and the expected shades are the
    // same as before the click.
    const pgrid::ParameterGrid& g = *params.window().Grid(0);
    EXPECT_EQ(g.Text(0, pgrid::kColParamName), "A_GAIN");
    EXPECT_EQ(g.Text(1, pgrid::kColParamName), "B_HIDDEN");
    EXPECT_EQ(g.Text(2, pgrid::kColParamName), "C_GAIN");
    QTableWidget* touch = view.TableOfTab(0);
    EXPECT_EQ(touch->item(0, 2)->text(), "A_GAIN");
    EXPECT_TRUE(touch->isRowHidden(1));
    EXPECT_EQ(Background(touch, 0), QColor(211, 211, 211));
    EXPECT_EQ(Background(touch, 2), QColor(169, 169, 169));

    touch->item(2, 5)->setText("0x0009");
    EXPECT_EQ(g.Text(2, pgrid::kColValueText), "0x0009");
    // Comparing the whole list also proves that the refill after the header click reported no
    // edits of its own.
    EXPECT_EQ(edited, (std::vector<std::string>{"Value_text:2"}));
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Qt needs the application object before the first widget, so it is created before any test
    // runs.
    QApplication app(argc, argv);
    plat::qt::UseFormFonts();
    return RUN_ALL_TESTS();
}
