#pragma once
// The main window's core: its constructor is the start-up sequence of the
// configuration tool. It titles the window, sets the delay factor, takes in
// the command line, binds the console in batch mode, reads the device
// settings and places the window. A run that ends during start-up (every
// batch run, a parameter error, a failure) leaves its exit status for main
// to return; windowed mode leaves none and main runs the window.
#include "shell/CommandLine.h"
#include "test_program/TestProgram.h"

#include <memory>
#include <optional>
#include <string>

namespace BrisvaneGUI {

inline constexpr const char* kTitleName = "KVX431X(S) KITWELL";
inline constexpr const char* kTitleVersion = "V1.0.2.2";

// "KVX431X(S) KITWELL - V1.0.2.2" + suffix (" (WIN 8)" or " (WIN 7)").
std::string MainWindowTitle(const std::string& suffix);

struct WindowGeometry {
    int width = 0, height = 0, left = 0, top = 0;
};

// The window keeps its fixed 501 x 622 pixels whatever size is requested
// from the screen, and is centred on the primary screen.
inline constexpr int kWindowWidth = 501;
inline constexpr int kWindowHeight = 622;
WindowGeometry PlaceMainWindow(int screenWidth, int screenHeight);

// What the program around the core provides.
struct StartupHost {
    std::string titleSuffix;
    // Primary screen size in pixels; 0 x 0 when there is no display.
    int screenWidth = 0;
    int screenHeight = 0;
};

class MainForm {
public:
    MainForm(const std::string& ProBatchFile, const std::string& ProBatchFlag, const std::string& ProBatchFlag2,
             const std::string& strVid, const std::string& strPid, const std::string& uniqueId,
             const StartupHost& host);
    MainForm(const Arguments& args, const StartupHost& host)
        : MainForm(args[0], args[1], args[2], args[3], args[4], args[5], host) {}
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // Set when the run ended during start-up: the status to exit with.
    std::optional<int> ExitStatus() const { return m_exitStatus; }
    // The window title.
    const std::string& Text() const { return m_Text; }
    // Size and place on the screen (set when there is a screen).
    std::optional<WindowGeometry> Bounds() const { return m_Bounds; }

    std::string ProBatchFile, ProBatchFlag, ProBatchFlag2;
    std::unique_ptr<TestProgram> m_TestProgram;
    std::string m_XMLConfigPath;
    int ScreenWidth = 0;
    int ScreenHeight = 0;
    const int marginTouchWindow = 15;
    const int marginExtWindow = 20;
    // A file to delete when the window is disposed; nothing assigns it.
    std::string p_FilePath;

private:
    void StartUp(const std::string& strVid, const std::string& strPid, const std::string& uniqueId,
                 const StartupHost& host);
    // Ends the run with status: the constructor returns with it set.
    [[noreturn]] void EndRun(int status);
    [[noreturn]] void ParameterError();
    // A failure's own text: a console line in batch mode, else a box.
    void ReportFailure(const std::string& text);

    std::string m_Text;
    std::optional<WindowGeometry> m_Bounds;
    std::optional<int> m_exitStatus;
};

}  // namespace BrisvaneGUI
