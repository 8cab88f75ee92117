#include "Utilities/pelorvantis/run_log.h"

#include <string>

#include "Utilities/pelorvantis/configuration.h"
#include "Utilities/pelorvantis/state.h"
#include "platform/console.h"
#include "platform/free_output.h"
#include "platform/units.h"

namespace kestravo {

void openRunLog() {
    PelorvantisState& s = pelorvantisState();
    s.EXISTS = lookAt({kRunLogName, kRunLogUnit}).file();
    openUnitToAppend(kRunLogUnit, kRunLogName);
}

void writeRunLogLine(std::string_view literal) {
    PelorvantisState& s = pelorvantisState();
    s.TIME = localTime();
    const std::string record = FreeRecord()
                                   .text(literal)
                                   .text(s.TIME.sub(1, 2))
                                   .text(":")
                                   .text(s.TIME.sub(3, 4))
                                   .text(":")
                                   .text(s.TIME.sub(5, 6))
                                   .text(" ")
                                   .text(s.CFGFLN.trimmed())
                                   .str();
    // A line the disk could not take whole is taken back, so that the log
    // never ends in a line cut short.
    appendRecords(kRunLogUnit, record + "\n");
    closeUnit(kRunLogUnit);
}

}  // namespace kestravo
