// make_template: builds a protected parameter document (a per-firmware
// template, or a ".xmls" user document) from a row list.
//
//   make_template [--settings FILE] [--key TemplateKey|DocumentKey] [--windows-1252] ROWS OUTPUT
//
// The row list is UTF-8 text; a line that is not is refused by its number,
// unless --windows-1252 says the list is in that code page.
//
// The key and the IV are taken by name from the installation settings file
// (FILE, else the programs' own settings file), never from the command line,
// so that they do not show in process listings or shell histories. The
// output is written whole.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "parameters/ConfigDocument.h"
#include "parameters/ConfigDocumentRows.h"
#include "parameters/ConfigDocumentStore.h"
#include "platform/Files.h"
#include "platform/Settings.h"

namespace {

int Usage() {
    std::fputs("usage: make_template [--settings FILE] [--key TemplateKey|DocumentKey] [--windows-1252] ROWS OUTPUT\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string settingsFile, rows, output;
    cfgdoc::KeyRole role = cfgdoc::KeyRole::Template;
    bool windows1252 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--windows-1252") {
            windows1252 = true;
        } else if (a == "--settings" && i + 1 < argc) {
            settingsFile = argv[++i];
        } else if (a == "--key" && i + 1 < argc) {
            const std::string k = argv[++i];
            if (k == cfgdoc::kTemplateKeySetting)
                role = cfgdoc::KeyRole::Template;
            else if (k == cfgdoc::kDocumentKeySetting)
                role = cfgdoc::KeyRole::Document;
            else
                return Usage();
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else if (rows.empty()) {
            rows = a;
        } else if (output.empty()) {
            output = a;
        } else {
            return Usage();
        }
    }
    if (rows.empty() || output.empty()) return Usage();

    try {
        if (!settingsFile.empty()) plat::SetSettings(plat::Settings::LoadFile(settingsFile));
        const auto text = plat::ReadFile(rows);
        if (!text) {
            std::fprintf(stderr, "make_template: cannot read %s: %s\n", rows.c_str(), std::strerror(errno));
            return 1;
        }
        const std::string stored =
            cfgdoc::BuildProtectedDocument(windows1252 ? cfgdoc::Windows1252ToUtf8(*text) : *text, role);
        if (!plat::WriteFileAtomic(output, stored)) {
            std::fprintf(stderr, "make_template: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
            return 1;
        }
    } catch (const std::exception& e) {
        const std::string what = e.what();
        std::fprintf(
            stderr, "make_template: %s%s\n", what.c_str(),
            what.find("not UTF-8") != std::string::npos ? " (give --windows-1252 for a list in that code page)" : "");
        return 1;
    }
    return 0;
}
