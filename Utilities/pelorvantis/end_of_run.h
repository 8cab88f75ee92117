// The end of a run: the closing notice, the run log's end line, the closes
// and the stop "Normal ending".
#pragma once

namespace kestravo {

[[noreturn]] void endOfRun();

}  // namespace kestravo
