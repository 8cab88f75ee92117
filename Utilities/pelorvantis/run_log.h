// The run log "runReport.txt": one start line and one end line per run,
// appended to what earlier runs left in it.
#pragma once

#include <string_view>

namespace kestravo {

// Opens the run log on unit 99, created when missing, and when it existed
// reads it through to its end so that the next line is appended.
void openRunLog();

// Writes `literal` (34 characters), the time of day as hh:mm:ss and the
// configuration file name as one line, then closes unit 99.
void writeRunLogLine(std::string_view literal);

}  // namespace kestravo
