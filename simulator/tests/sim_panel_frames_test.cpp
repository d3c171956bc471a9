// The frame choices of the panel tests: per-source frames, the short-check
// pattern while its parameters hold their test values, falling columns,
// leading empty frames.
#include <gtest/gtest.h>

#include "simulator/SimController.h"
#include "simulator/image_config.h"
#include "simulator/stream_debug.h"
#include "simulator/tests/SimTestSupport.h"

using sim::FrameSpec;

TEST(SimPanelFrames, SourceAndShortPattern) {
    simtest::UseSettings();
    auto c = sim::SimController::Create(sim::Profile::Composite(sim::Family::T, 0x13101234));
    // Held to the end of the test, because the stream and configuration state is changed directly
    // and not through transfers.
    auto lock = c->Lock();
    sim::StreamSim& st = sim::StreamOf(*c);
    // Without noise each sample equals its baseline, so the first value alone tells which frame
    // was chosen: 100 the default, 300 source 3, 900 the short-check pattern.
    st.frame.noise = 0;
    st.frame.baseline = 100;
    FrameSpec source3 = st.frame;
    source3.baseline = 300;
    st.sourceFrames[3] = source3;
    FrameSpec pattern = st.frame;
    pattern.baseline = 900;
    st.shortCheckFrame = pattern;

    EXPECT_EQ(sim::NextFrame(*c, 8, 8)[0], 100);
    // Command 0x10 selects stream source 3, which has a frame of its own.
    c->RunCommand(0x10, 3, sim::CommandLayout::Word, sim::CommandSource::Report8);
    EXPECT_EQ(sim::NextFrame(*c, 8, 8)[0], 300);

    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, uint16_t>>{{"TEST0", 8},
                                                                                             {"DAQ_CONF10", 0xDA},
                                                                                             {"DAQ_CONF14", 0x91},
                                                                                             {"DAQ_CONF15", 0x31},
                                                                                             {"DAQ_CONF13", 0xE4},
                                                                                             {"CD_CHNSEL0", 0},
                                                                                             {"CD_CHNSEL1", 0},
                                                                                             {"CD_CHNSEL2", 0},
                                                                                             {"CD_CHNSEL3", 0},
                                                                                             {"CD_CHNSEL4", 0}})
        sim::SetConfigValue(*c, name, value);
    EXPECT_FALSE(sim::ShortCheckValuesHeld(*c));  // CD_CHNSEL5 still has its own value
    sim::SetConfigValue(*c, "CD_CHNSEL5", 0);
    EXPECT_TRUE(sim::ShortCheckValuesHeld(*c));
    EXPECT_EQ(sim::NextFrame(*c, 8, 8)[0], 900);
    // One changed parameter is enough to end the pattern. The choice is made anew for each frame
    // and falls back to the selected source, not to the default frame.
    sim::SetConfigValue(*c, "TEST0", 0);
    EXPECT_EQ(sim::NextFrame(*c, 8, 8)[0], 300);
}

TEST(SimPanelFrames, FallingColumnsAndEmptyFrames) {
    FrameSpec f;
    f.noise = 0;
    f.baseline = 1000;
    f.fallingColumns = {2};
    f.fallStep = 300;
    f.zeroFrames = 2;
    // Frames are numbered from 0, so with two empty ones frame 1 is still all zeros and frame 2 is
    // the first with content.
    EXPECT_EQ(sim::GenerateFrame(f, 4, 5, 1), std::vector<uint16_t>(20, 0));
    const auto frame = sim::GenerateFrame(f, 4, 5, 2);
    // Samples lie row by row, four to a row. Column 2 loses 300 per row: 1000 in row 0, 1000 - 900
    // = 100 in row 3, and 0 in row 4, where the difference would be -200. Column 1 keeps its
    // baseline.
    EXPECT_EQ(frame[0 * 4 + 2], 1000);
    EXPECT_EQ(frame[3 * 4 + 2], 100);
    EXPECT_EQ(frame[4 * 4 + 2], 0);  // never below 0
    EXPECT_EQ(frame[4 * 4 + 1], 1000);
}
