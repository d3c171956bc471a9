/*
 * Checks the built-in parameter table that create_default_config installs, both as a whole and at
 * chosen rows. Most cases get a freshly filled Parameters from DefaultTable and then read it back
 * in two ways, as the row list from getConfiguration and by name through get. Lookups that should
 * fail go through CodeOfGet, which turns the thrown error into a number to compare. The last case
 * builds its own Parameters, since it needs rows in place before the defaults arrive.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "parameters/DefaultConfigTable.h"
#include "parameters/Parameters.h"

namespace {

// Returns 0 when the name is found, otherwise the code of the ParametersError. An exception of
// another type passes through and fails the calling test.
int CodeOfGet(const Parameters& p, const std::string& name) {
    try {
        p.get(name);
    } catch (const ParametersError& e) {
        return e.code();
    }
    return 0;
}

Parameters DefaultTable() {
    Parameters p;
    // EXPECT and not ASSERT, because a fatal gtest assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(p.create_default_config());
    return p;
}

TEST(DefaultTable, ShapeOfTheRows) {
    const Parameters p = DefaultTable();
    const auto rows = p.getConfiguration();
    ASSERT_EQ(rows.size(), 190u);
    EXPECT_EQ(p.get_Size(), 190);

    std::set<std::string> names;
    int chips[3] = {0, 0, 0};
    int relabelled = 0;
    for (const ConfigEntry& e : rows) {
        SCOPED_TRACE(e.name);
        names.insert(e.name);
        // These two are fatal because e.chip indexes the three-element array just below.
        ASSERT_GE(e.chip, 0);
        ASSERT_LE(e.chip, 2);
        ++chips[e.chip];
        EXPECT_EQ(e.UIType, UiType::Text);
        EXPECT_EQ(e.width, 2);
        EXPECT_EQ(e.limitl, 0);
        EXPECT_EQ(e.limith, 65535);
        EXPECT_GE(e.data, 0);
        EXPECT_LE(e.data, 0xFFFF);
        if (e.label != e.name) {
            ++relabelled;
            // Searching backwards from position 0 can match only at the start, so this reads as
            // "begins with WHCK_".
            EXPECT_EQ(e.name.rfind("WHCK_", 0), 0u);
        }
    }
    // As many distinct names as rows means that no name occurs twice.
    EXPECT_EQ(names.size(), 190u);
    EXPECT_EQ(chips[0], 125);
    EXPECT_EQ(chips[1], 36);
    EXPECT_EQ(chips[2], 29);
    EXPECT_EQ(relabelled, 28);
    EXPECT_EQ(Parameters::getNumVisible(rows), 190);
}

TEST(DefaultTable, SpotRows) {
    const Parameters p = DefaultTable();
    const auto rows = p.getConfiguration();
    struct Spot {
        int row;
        const char* name;
        const char* label;
        int32_t chip, adr, data;
    } spots[] = {
        {0, "XMLS_ID1", "XMLS_ID1", 0, 0, 0},
        {11, "USB_N_TOUCHES", "USB_N_TOUCHES", 0, 0, 5},
        {12, "USB_DBG_CFG", "USB_DBG_CFG", 0, 0, 0xFFFF},
        {13, "Phy_Frmbuf_W", "Phy_Frmbuf_W", 0, 0, 64},
        {14, "Phy_Frmbuf_H", "Phy_Frmbuf_H", 0, 0, 40},
        {16, "Phy_Xn", "Phy_Xn", 0, 0, 31},
        {18, "Phy_Yn", "Phy_Yn", 0, 0, 16},
        {21, "Phy_H_mm(x10)", "Phy_H_mm(x10)", 0, 40, 7},
        {22, "FPGA_MODE", "FPGA_MODE", 1, 0x80, 0x0202},
        {25, "GEN_CONF", "GEN_CONF", 1, 0x00, 0x4707},
        {37, "DAQ_CONF11", "DAQ_CONF11", 1, 0x1B, 0xFBFB},
        {60, "SP_LN_CS", "SP_LN_CS", 2, 0x41, 0x482A},
        {78, "TEST3", "TEST3", 2, 0x73, 0},
        {79, "CSIF_CLK_TIM0PRD", "CSIF_CLK_TIM0PRD", 0, 0, 17},
        {82, "CSIF_NCLK_S0", "CSIF_NCLK_S0", 2, 0, 0},
        {89, "CSIF_PROC_MODE", "CSIF_PROC_MODE", 2, 0, 0},
        {90, "BYP_RSVD0", "BYP_RSVD0", 0, 0, 1},
        {153, "CALIBRATION_A00", "CALIBRATION_A00", 0, 0, 16384},
        {154, "CALIBRATION_A01", "CALIBRATION_A01", 0, 0, 0},
        {156, "CALIBRATION_A11", "CALIBRATION_A11", 0, 0, 16384},
        {160, "WHCK_ENABLE", "TE", 0, 0, 0},
        {187, "WHCK_LOCK_CIRC_ADVANCE", "TLCA", 0, 0, 0},
        {189, "LCD_H_mm(x10)", "LCD_H_mm(x10)", 0, 0, 0},
    };
    for (const Spot& s : spots) {
        SCOPED_TRACE(s.name);
        const ConfigEntry& e = rows.at(static_cast<size_t>(s.row));
        EXPECT_EQ(e.name, s.name);
        EXPECT_EQ(e.label, s.label);
        EXPECT_EQ(e.chip, s.chip);
        EXPECT_EQ(e.adr, s.adr);
        EXPECT_EQ(e.data, s.data);
        EXPECT_EQ(p.get(s.name), s.data);  // the index reaches every spot row
    }
    EXPECT_EQ(p.get_nChip("SP_LN_CS"), 2);
}

TEST(DefaultTable, NamesNotInTheTable) {
    const Parameters p = DefaultTable();
    // Code 1 stands for a name the table lacks. The third name shows that case counts, since
    // GEN_CONF is a row.
    EXPECT_EQ(CodeOfGet(p, "Phy_X0"), 1);
    EXPECT_EQ(CodeOfGet(p, "Phy_Y0"), 1);
    EXPECT_EQ(CodeOfGet(p, "gen_conf"), 1);
}

TEST(DefaultTable, FrontEndRowAcceptsItsDefault) {
    Parameters p = DefaultTable();
    p.set("FPGA_MODE", 0x0202);
    EXPECT_EQ(p.get("FPGA_MODE"), 0x0202);
    p.set("FPGA_MODE", std::string("0xFFFF"));
    EXPECT_EQ(p.get("FPGA_MODE"), 0xFFFF);
}

TEST(DefaultTable, InstallingReplacesExistingRows) {
    Parameters p;
    // One name the defaults lack and one they share, with other data. Had the old rows been kept
    // beside the new ones, the size would pass 190 or XMLS_ID1 would still read 0x1234.
    p.insertEntry("FROM_DOCUMENT", "doc", 2, 0, 0, 1, 2, 0, 1);
    p.insertEntry("XMLS_ID1", "doc", 2, 0, 0, 0x1234, 2, 0, 0xFFFF);
    p.create_label_vector_map();
    p.create_default_config();
    EXPECT_EQ(p.get_Size(), 190);
    EXPECT_EQ(CodeOfGet(p, "FROM_DOCUMENT"), 1);
    EXPECT_EQ(p.get("XMLS_ID1"), 0);
    EXPECT_EQ(p.get(0), 0);
    EXPECT_TRUE(p.is_text("XMLS_ID1"));
}

}  // namespace
