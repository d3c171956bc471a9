// The golden-limit file of the test program.
#include "platform/Files.h"
#include "test_program/TestProgram.h"
#include "test_program/items/NoiseTest.h"
#include "test_program/items/OpenShort.h"
#include "test_program/measure/GoldenFile.h"

// Measures a golden sample with two temporary items, one for noise and one for open/short, gathers
// their results into two tables and writes both as one file. The steps run in a fixed order, and
// the first failure ends the job before the file is written. Program state and console text report
// the outcome; the item list is not used.
bool TestProgram::SaveGoldenFile() { return SaveGoldenFile(measure::GoldenFilePath()); }

bool TestProgram::SaveGoldenFile(const std::string& path) {
    if (m_running.load()) return false;
    m_ProgramState = ProgramRunning;
    m_Console.clear();
    // Both items have sub-type 0; the second number is the position.
    NoiseTest noise({0, 0, "", m_BrisvaneDevice});
    OpenShort openShort({0, 1, "", m_BrisvaneDevice});
    // Console text gathered before the failure stays: if open/short fails, the noise text is still
    // there.
    auto fail = [&] {
        noise.Dispose();
        openShort.Dispose();
        m_ProgramState = ProgramFail;
        return false;
    };
    if (noise.CheckModel() != 0) return fail();
    if (!noise.NoiseGolden()) return fail();
    m_Console += noise.getConsole();
    if (!openShort.OpenShortGolden()) return fail();
    m_Console += openShort.getConsole();

    auto noiseTables = std::make_unique<measure::NoiseGoldenTables>();
    auto osTables = std::make_unique<measure::OpenShortGoldenTables>();
    for (int cs = 0; cs < measure::kGoldenCS; ++cs) {
        // Selector 0 reads the minimum and 1 the maximum; for open/short they are average and
        // deviation.
        noiseTables->min[size_t(cs)] = noise.get_CS_Golden(0, cs);
        noiseTables->max[size_t(cs)] = noise.get_CS_Golden(1, cs);
        osTables->csAvg[size_t(cs)] = openShort.get_CS_Golden(0, cs);
        osTables->csStd[size_t(cs)] = openShort.get_CS_Golden(1, cs);
        for (int cd = 0; cd < measure::kGoldenCD; ++cd) {
            osTables->rawAvg[size_t(cs)][size_t(cd)] = openShort.get_Raw_Golden(0, cs, cd);
            osTables->rawStd[size_t(cs)][size_t(cd)] = openShort.get_Raw_Golden(1, cs, cd);
        }
    }
    for (int cd = 0; cd < measure::kGoldenCD; ++cd) {
        osTables->cdAvg[size_t(cd)] = openShort.get_CD_Golden(0, cd);
        osTables->cdStd[size_t(cd)] = openShort.get_CD_Golden(1, cd);
    }
    // Disposed only now, after the last golden value has been copied out.
    noise.Dispose();
    openShort.Dispose();
    if (!plat::WriteFileAtomic(path, measure::GoldenFileText(*noiseTables, *osTables))) {
        m_ProgramState = ProgramFail;
        m_Console += kEndLineFail;
        return false;
    }
    m_ProgramState = ProgramPass;
    m_Console += kEndLinePass;
    return true;
}
