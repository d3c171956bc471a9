// A test program file as the loader reads it: any bytes, with the prompts
// answered automatically and the console silent.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/Prompts.h"
#include "platform/Settings.h"
#include "test_program/TestProgram.h"

namespace {

// Every box answered with its default button, nothing recorded or printed.
class QuietPrompts : public plat::Prompts {
public:
    plat::Answer MessageBox(const plat::MessageBoxRequest& r) override { return plat::DefaultAnswer(r); }
    std::string OpenFile(const plat::FileDialogRequest&) override { return ""; }
    std::string SaveFile(const plat::FileDialogRequest&) override { return ""; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietPrompts prompts;
    static const bool ready = [] {
        plat::SetSettings(plat::Settings::FromText(""));
        plat::SetPrompts(&prompts);
        return true;
    }();
    (void)ready;
    TestProgram program(nullptr);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    program.loadProgram(in, "/programs/fuzz.xml");
    std::ostringstream out;
    program.saveProgram(out);
    return 0;
}
