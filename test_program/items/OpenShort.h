#pragma once
// The open/short item: averages N raw frames, computes per cell the average
// and deviation, reduces them per CS column and CD row and checks them
// against fixed limits (sub-types 0 and 1), limits around the golden column
// and row values (10 and 11) or, cell by cell, around the golden per-cell
// values (20 and 21). On request it then shows the failing columns, rows
// or cells on the full-screen window until Esc. It also captures the golden
// sample's open/short tables for the golden-limit file.
//
// The item sequences device calls, waits, texts and codes; the arithmetic
// over frames is in measure/FrameMeasure.h, the golden tables and their
// file in measure/GoldenFile.h, the matrix window in items/MatrixWindow.h.
// A failed frame read, or an active area outside the frame, outside the
// golden tables (golden sub-types) or outside the window's label grid (the
// cell matrix) fails the item with its image-error code, or the golden
// capture.
#include <memory>
#include <string>
#include <vector>

#include "test_program/TestItem.h"
#include "test_program/items/MatrixWindow.h"
#include "test_program/measure/FrameMeasure.h"
#include "test_program/measure/GoldenFile.h"

class OpenShort : public TestItem {
public:
    explicit OpenShort(const tp::ItemInit& init);
    OpenShort(const OpenShort& source);

    void SetupDesc(uint32_t SubType);
    void PrepareEnv(WindowHandle panel, WindowHandle form, int32_t width, int32_t height) override;
    void Execute() override;
    void Dispose(bool disposing) override;
    using TestItem::Dispose;
    void show_matrix();
    void close_matrix();

    // ---- Golden sample ----
    // Captures the golden tables from N frames (option text field 0, 8 when
    // not a number, at most 32); false when a frame could not be read.
    bool OpenShortGolden();
    void CreateGolden();
    // Reads sections OPEN_SHORT, RAW_AVG and RAW_STD of the golden-limit
    // file into fresh tables; false, tables unchanged, when it does not exist.
    bool LoadGoldenFile();
    // Type 0 the average table, any other the deviation table; 0 (nothing
    // stored) while the tables do not exist or for an index outside them.
    uint16_t get_CS_Golden(int Type, int Index) const;
    void set_CS_Golden(int Type, int Index, uint16_t Value);
    uint16_t get_CD_Golden(int Type, int Index) const;
    void set_CD_Golden(int Type, int Index, uint16_t Value);
    uint16_t get_Raw_Golden(int Type, int IndexCS, int IndexCD) const;
    void set_Raw_Golden(int Type, int IndexCS, int IndexCD, uint16_t Value);
    bool get_LoadGoldenFile() const { return m_LoadGoldenFile; }
    void set_GoldenFilePath(const std::string& path) { m_GoldenFilePath = path; }
    const std::string& get_GoldenFilePath() const { return m_GoldenFilePath; }
    const matrixwin::DrawingState& get_DrawingState() const { return m_Drawing; }

private:
    struct CellResult {
        int col, row, cs, cd;
        double value, limit;
        bool below;
    };
    struct LineResult {
        int index, channel;
        double value, limit;
        bool below;
    };
    bool IsStd() const;
    bool IsCell() const;
    bool IsGolden() const;
    void TestCells(const measure::AreaStats& s);
    void TestLines(const measure::AreaStats& s);
    void AddLine(const std::string& line);
    void DrawMatrix(FullScreen& fs, views::Point pointer);

    std::unique_ptr<measure::OpenShortGoldenTables> m_Golden;
    bool m_LoadGoldenFile = false;
    int m_ChannelMode = 0;
    int m_ShowMatrix = 0;
    matrixwin::DrawingState m_Drawing;
    std::string m_GoldenFilePath = measure::GoldenFilePath();
    // The failures of the last run, for the matrix view.
    measure::ActiveArea m_Area;
    std::vector<CellResult> m_CellFailures;
    std::vector<LineResult> m_ColumnFailures, m_RowFailures;
    // The window the matrix is shown on (between show_matrix and close_matrix).
    std::shared_ptr<FullScreen> m_Matrix;
};
