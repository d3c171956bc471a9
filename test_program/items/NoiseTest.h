#pragma once
// The "ADC Level" item: with nothing touching the screen it reads one raw
// frame and checks, column by column, the lowest or highest cell of the
// active area against fixed limits (sub-types 0 and 1) or limits around the
// golden sample (10 and 11). It also captures the golden sample's noise
// tables for the golden-limit file.
//
// The item sequences device calls, waits, texts and codes; the arithmetic
// over frames is in measure/FrameMeasure.h, the golden tables and their
// file in measure/GoldenFile.h. A failed frame read, an active area outside
// the frame or (golden sub-types) outside the golden tables fails the item
// with its image-error code, or the golden capture.
#include <memory>
#include <string>
#include <vector>

#include "test_program/TestItem.h"
#include "test_program/measure/FrameMeasure.h"
#include "test_program/measure/GoldenFile.h"

class NoiseTest : public TestItem {
public:
    explicit NoiseTest(const tp::ItemInit& init);
    NoiseTest(const NoiseTest& source);

    void SetupDesc(uint32_t SubType);
    void Execute() override;
    void Dispose(bool disposing) override;
    using TestItem::Dispose;

    // ---- Golden sample ----
    // Captures the golden minima and maxima per column; false when no
    // frame with a non-zero cell could be read (nothing is captured from a
    // controller that only delivers empty frames).
    bool NoiseGolden();
    // Fresh tables, all 0.
    void CreateGolden();
    // Reads section NOISE of the golden-limit file into fresh tables; false,
    // tables unchanged, when the file does not exist.
    bool LoadGoldenFile();
    // Type 0 the minimum table, any other the maximum; 0 (nothing stored)
    // while the tables do not exist or for an index outside them.
    uint16_t get_CS_Golden(int Type, int Index) const;
    void set_CS_Golden(int Type, int Index, uint16_t Value);
    bool get_LoadGoldenFile() const { return m_LoadGoldenFile; }
    // The golden-limit file this item reads (default: the one beside the
    // executable).
    void set_GoldenFilePath(const std::string& path) { m_GoldenFilePath = path; }
    const std::string& get_GoldenFilePath() const { return m_GoldenFilePath; }

private:
    static constexpr int kAttempts = 10;
    // Up to 10 reads until one has a non-zero cell in the area; the last
    // frame otherwise. False when a read failed. empty: all 10 were zero.
    bool ReadNoiseFrame(const measure::ActiveArea& area, std::vector<uint16_t>& frame, bool stepProgress, bool& empty);

    std::unique_ptr<measure::NoiseGoldenTables> m_Golden;
    bool m_LoadGoldenFile = false;
    int m_ChannelMode = 0;
    std::string m_GoldenFilePath = measure::GoldenFilePath();
};
