// kvx-sim: serves simulated controllers to the other programs of the system
// over a Unix socket, so that they run without hardware with
// KVX431X_HID=sim:<socket path>. Prints the socket path on standard output
// and serves in real time until SIGINT or SIGTERM; then the clients see the
// controllers go away and the socket is removed.
#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/text/NumberText.h"
#include "simulator/SimServer.h"

namespace {

// Apart from help, controller, socket, max-connections and profile, main passes option names
// unchecked to ProfileReader, so this text has to agree with the keys that class accepts.
const char* kUsage =
    "Usage: kvx-sim [--socket PATH] [--profile FILE]... [CONTROLLER OPTIONS] [--controller CONTROLLER OPTIONS]...\n"
    "\n"
    "Serves simulated touch controllers on a Unix socket. Run the programs with\n"
    "KVX431X_HID=sim:PATH to use them. Stops on SIGINT or SIGTERM.\n"
    "\n"
    "  --socket PATH       the socket (its folder must be yours, mode 0700; made when\n"
    "                      missing); default: kvx-sim.sock in the private temporary folder\n"
    "  --profile FILE      controllers described in FILE: \"key = value\" lines, each\n"
    "                      \"[controller]\" line starting another controller\n"
    "  --controller        start another controller on the command line\n"
    "  --max-connections N clients served at once (default 256); one more is refused\n"
    "\n"
    "Controller options (the same keys in a profile file, without \"--\"):\n"
    "  --family T|R|S|U    default: the family of the firmware id\n"
    "  --firmware-id HEX   required (but for --topology recovery)\n"
    "  --vid HEX           default: the setting Controllers.VendorId1\n"
    "  --pid HEX           default: 0001\n"
    "  --topology NAME     standard, single, protocol2, ident270 or recovery\n"
    "  --hardware-id HEX   --serial-no DECIMAL   --auth-marked 0|1\n"
    "  --port PORT         USB port path in the device paths (default 1-<n>)\n"
    "  --row \"NAME HEX\"    a row of the configuration (default table otherwise)\n"
    "  --memory \"ADDRESS BYTE...\"   bytes of the random-access memory (hexadecimal)\n"
    "  --fault SPEC        a fault armed from the start (repeatable); words separated by\n"
    "                      blanks or commas:\n"
    "      fail KIND [report=HEX] [port=PORT] [start=N] [count=N|all]\n"
    "                      the transfer fails; the controller does not see it\n"
    "      delay KIND ms=N [...]      the reply comes N ms late\n"
    "      drop KIND [...]            the controller handles it, the reply is lost\n"
    "      corrupt KIND offset=N [mask=HEX] [...]\n"
    "                      byte N of the report is XORed with the mask (default ff)\n"
    "      leave [after=MS] [return=MS]\n"
    "                      the controller is unplugged MS after the start, and plugged\n"
    "                      in again the return MS later (never without return)\n"
    "                      KIND: output, set-feature, get-feature or input; PORT: touch,\n"
    "                      mouse, keyboard or vendor; start: the first struck of the\n"
    "                      matching transfers (1: the next); count: how many in a row\n"
    "                      Example: --fault \"delay get-feature report=f2 ms=60000 count=all\"\n";

// Gives the exit status for a bad command line, profile or setting, for main to return; a server
// that cannot start ends with 1 instead.
int Fail(const std::string& text) {
    std::fprintf(stderr, "kvx-sim: %s\n", text.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The signals are taken by sigwait below; block them before any thread
    // starts so that none of the server's threads receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask from the thread that creates them. A blocked signal stays
    // pending, so a SIGTERM that arrives during start-up is not lost but ends the program once
    // sigwait is reached.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string socketPath;
    sim::SimServer::Options options;
    sim::ProfileReader reader;
    std::vector<sim::ServedController> controllers;
    try {
        // Options after --profile describe a controller of their own.
        bool onCommandLine = false;
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::fputs(kUsage, stdout);
                return 0;
            }
            // Values are consumed together with their option below, so only a word out of place,
            // or one with a single dash, ends up here.
            if (arg.rfind("--", 0) != 0) return Fail("unexpected argument \"" + arg + "\" (try --help)");
            std::string key = arg.substr(2), value;
            if (key == "controller") {
                reader.Begin();
                // Marks the new controller as open, so that the next option fills it instead of
                // beginning another and leaving this one empty.
                onCommandLine = true;
                continue;
            }
            // Both "--key=value" and "--key value" work. The split is at the first "=", so
            // "--fault=delay get-feature ms=5" gives the key "fault" and leaves "ms=5" inside the
            // value.
            if (size_t eq = key.find('='); eq != std::string::npos) {
                value = key.substr(eq + 1);
                key = key.substr(0, eq);
            } else if (i + 1 < argc) {
                // The next word is taken as it stands, even when it begins with "--"; advancing i
                // keeps the loop from reading it as an option.
                value = argv[++i];
            } else {
                return Fail("--" + key + " needs a value");
            }
            if (key == "socket") {
                // Server options leave the controller being described untouched, so they may stand
                // between its options. A repeated --socket replaces the earlier path.
                socketPath = value;
            } else if (key == "max-connections") {
                auto n = ParseDecimal<uint32_t>(value);
                if (!n || *n == 0) return Fail("--max-connections: give a whole number above 0");
                options.maxConnections = *n;
            } else if (key == "profile") {
                auto text = plat::ReadFile(value);
                if (!text) return Fail("cannot read the profile " + value);
                reader.ReadText(*text, value);
                // The reader's latest controller now comes from the file; clearing the flag keeps
                // later options from changing it.
                onCommandLine = false;
            } else {
                // For "--firmware-id A --pid B --profile F --pid C", the first option begins a
                // controller, the second joins it, and the last begins another because the profile
                // cleared the flag.
                if (!onCommandLine) reader.Begin();
                onCommandLine = true;
                // Caught here rather than by the outer handler because the message begins with the
                // key, and the added dashes show it as the user typed it. Errors from a profile
                // file go out without them.
                try {
                    reader.Set(key, value);
                } catch (const std::invalid_argument& e) {
                    return Fail(std::string("--") + e.what());
                }
            }
        }
        // The simulated controllers read their secrets from the settings.
        (void)plat::settings();
        // Still inside the try block, since a missing firmware id or vendor id setting can surface
        // only when the descriptions are completed.
        controllers = reader.Finish();
    } catch (const plat::SettingsError& e) {
        return Fail(e.what());
    } catch (const std::invalid_argument& e) {
        return Fail(e.what());
    }
    // An empty value, as in "--socket=", also selects the default path.
    if (socketPath.empty()) socketPath = plat::PrivateTempDir() + "/kvx-sim.sock";

    options.socketPath = socketPath;
    sim::SimServer server(options);
    // Controllers are added before the socket opens, so the first client already finds them all.
    for (const auto& spec : controllers) server.Add(spec);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "kvx-sim: %s\n", error.c_str());
        return 1;
    }
    // Printed only after Start has succeeded, so a program that reads this line can connect at
    // once. The flush matters because output to a pipe is buffered and main is about to block.
    std::printf("%s\n", server.socketPath().c_str());
    std::fflush(stdout);
    for (size_t i = 0; i < controllers.size(); ++i) {
        const sim::Profile& p = controllers[i].profile;
        // Goes to standard error, so that standard output carries nothing but the socket path.
        // Controllers are numbered from 1.
        std::fprintf(stderr, "kvx-sim: controller %zu: family %s, firmware id %08X, product id %04X, %zu interfaces\n",
                     i + 1, proto::FamilyLetter(p.family), static_cast<unsigned>(p.id.firmwareId),
                     static_cast<unsigned>(p.productId), p.ports.size());
    }

    int signal = 0;
    // sigwait returns an error number instead of setting errno, and zero once it has taken a
    // signal. Which of the two signals came makes no difference.
    while (sigwait(&stopSignals, &signal) != 0) {}
    // Runs as ordinary code on the main thread, not in a signal handler, so it is free to lock and
    // to wait for the server's thread.
    server.Stop();
    return 0;
}
