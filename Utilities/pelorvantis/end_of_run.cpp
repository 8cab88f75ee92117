#include "Utilities/pelorvantis/end_of_run.h"

#include <string_view>

#include "Utilities/pelorvantis/console_lines.h"
#include "Utilities/pelorvantis/run_log.h"
#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {

namespace {

// Lines of the closing notice: a text item ("" gives a line holding one
// blank), or nullptr for an empty line.
constexpr const char* kClosingNotice[] = {
    "DISCLAIMER",
    "",
    "This software and the material that comes with it are provided as they",
    "are, without warranty of any kind, expressed or implied, including any",
    "warranty of fitness for a particular purpose; whoever uses them accepts",
    "them on that understanding and bears every risk of their use.",
    "",
    "",
    "",
    nullptr,
    "",
    "",
    nullptr,
    "",
    "",
    nullptr,
};

}  // namespace

void endOfRun() {
    sayBlank();
    sayText("Finished writing ");
    sayText(area().FLN(kOutputSlot).sub(1, 72));
    sayBlank();
    for (const char* line : kClosingNotice) {
        if (line == nullptr)
            sayBlank();
        else
            sayText(line);
    }

    openRunLog();
    sayBlank();
    closeUnit(kDebugLogUnit);
    closeUnit(kNodeMatchupUnit);
    closeUnit(kNodeSampleUnit);
    closeUnit(kOutputUnit);
    // Whatever the open units hold reaches their files, and the listings
    // take their names together, before the run log says the run ended well.
    flushUnits();
    putClosedInPlace();
    writeRunLogLine("pelorvantis.exe - normal ending   ");

    sayText("compiled March 07, 2024");
    stopNormal("Normal ending");
}

}  // namespace kestravo
