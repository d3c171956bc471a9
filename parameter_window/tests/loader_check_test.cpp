// The loader's mended behaviours seen from update mode and long values: a
// refused random-access row never reaches another parameter's entry, and
// random-access texts reach the list whole.
#include <gtest/gtest.h>

#include "parameter_window/tests/loader_rig.h"

using loadertest::DocumentOf;
using loadertest::LoaderTest;
using sim::Family;
using sim::Profile;
namespace col = pgrid;

namespace {

std::vector<std::string> Values(const std::vector<RandomAccessParameter>& list) {
    std::vector<std::string> v;
    for (const auto& p : list) v.push_back(p.get_Value());
    return v;
}

}  // namespace

TEST_F(LoaderTest, UpdateOfARefusedRandomRowChangesNoListEntry) {
    Connect(Profile::Composite(Family::T, 0x13311400));
    LoadTemplate(loadertest::ReadData("template_p1.csv"));
    const std::vector<std::string> before = Values(device.get_RandomAccessParameters());
    ASSERT_EQ(before.size(), 5u);

    // The refused row sits before "Serial Number" (entry 1): a new value
    // for it must not land there.
    Load(
        DocumentOf("header,FirmwareName,T1.3.31\n"
                   "random,Device Info,Ids,Odd Value,Three-byte hexadecimal value,0,0x20000008,0x112233,3,false\n"));
    EXPECT_EQ(Values(device.get_RandomAccessParameters()), before);
    const pgrid::ParameterGrid& info = GridOf("Device Info");
    const int odd = info.FindRow(col::kColOriginalName, "Odd Value");
    ASSERT_GE(odd, 0);
    EXPECT_EQ(info.Text(static_cast<size_t>(odd), col::kColIndex), "");
    EXPECT_TRUE(info.IsReadOnly(static_cast<size_t>(odd), col::kColValueText));
}

TEST_F(LoaderTest, LongRandomAccessTextsReachTheListWhole) {
    Connect(Profile::Composite(Family::T, 0x13311400));
    const std::string text(2000, 'q');
    LoadTemplate(
        "header,FirmwareName,T1.3.31\n"
        "random,Strings,,Banner,Long text,7,0x20001000," +
        text +
        ",2000,false\n"
        "param,Touch,,A,a,1,0,0x0,0x0001,2,0x0,0xFF,false\n");
    const auto& list = device.get_RandomAccessParameters();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].get_Value(), text);

    // An update with a longer text replaces it whole as well.
    const std::string longer(3000, 'r');
    Load(
        DocumentOf("header,FirmwareName,T1.3.31\n"
                   "random,Strings,,Banner,Long text,7,0x20001000," +
                   longer + ",2000,false\n"));
    EXPECT_EQ(device.get_RandomAccessParameters()[0].get_Value(), longer);
}
