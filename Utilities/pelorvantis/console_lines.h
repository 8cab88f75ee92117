// Console lines of the main program, each a free-format record.
#pragma once

#include <string_view>

#include "platform/console.h"
#include "platform/free_output.h"

namespace kestravo {

inline void say(const FreeRecord& record) { consoleLine(record.str()); }
inline void sayText(std::string_view text) { say(FreeRecord().text(text)); }
// A record without items: an empty line.
inline void sayBlank() { say(FreeRecord()); }

}  // namespace kestravo
