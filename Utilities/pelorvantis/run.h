// The road of a run, from the command line to "Normal ending".
#pragma once

namespace kestravo {

[[noreturn]] void runPelorvantis();

}  // namespace kestravo
