#include "test_program/ConsoleLog.h"

#include "platform/Clock.h"
#include "platform/Console.h"

#include <cstdio>

namespace {

std::string Pad(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

}  // namespace

std::string GetTimeNow(bool showyear, int Type) {
    const plat::LocalTime t = plat::processClock().LocalNow();
    if (Type == 99) return Pad(t.hour, 2) + Pad(t.minute, 2);
    const bool compact = Type == 0;
    const std::string timeSep = compact ? "-" : ":";
    const std::string time = Pad(t.hour, 2) + timeSep + Pad(t.minute, 2) + timeSep + Pad(t.second, 2);
    if (!showyear) return time;
    const std::string dateSep = compact ? "" : "/";
    return Pad(t.year, 4) + dateSep + Pad(t.month, 2) + dateSep + Pad(t.day, 2) + " " + time;
}

void ConsoleShow(const std::string& msg) { ConsoleShow(msg, 1); }

void ConsoleShow(const std::string& msg, int showTime) {
    // The whole line is formed first and written in one operation, so lines
    // of the GUI thread and the worker thread never mix.
    std::string line = msg;
    if (showTime != 0) line += " - " + GetTimeNow(true, 1);
    line += plat::ConsoleLineEnd();
    plat::console().Write(line);
}
