#pragma once
// Trace and result lines of the configuration tool: the local time as text,
// and one console line per call, by default stamped with that time.
#include <string>

// The local time as text, every number zero-padded (year to 4 digits):
//   Type 99:            "HHMM" (showyear ignored)
//   Type 0,  showyear:  "YYYYMMDD HH-MM-SS"
//   other,   showyear:  "YYYY/MM/DD HH:MM:SS"
//   without showyear:   the time part alone ("HH-MM-SS" or "HH:MM:SS").
std::string GetTimeNow(bool showyear, int Type);

// Writes msg + " - " + GetTimeNow(true, 1) + line end as one console write.
// The text is written literally, never read as a format.
void ConsoleShow(const std::string& msg);
// showTime 0 writes msg + line end only; any other value as above.
void ConsoleShow(const std::string& msg, int showTime);
