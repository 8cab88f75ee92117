#include "Utilities/pelorvantis/run_log.h"

#include "Utilities/pelorvantis/state.h"
#include "platform/console.h"
#include "platform/free_input.h"
#include "platform/free_output.h"
#include "platform/units.h"

namespace kestravo {

void openRunLog() {
    PelorvantisState& s = pelorvantisState();
    s.EXISTS = fileExists(kRunLogName);
    openUnit(kRunLogUnit, kRunLogName, OpenStatus::Unknown);
    if (!s.EXISTS) return;
    FixedText<72> earlier;
    while (!endOfFile(kRunLogUnit)) readFreeUnitStatus(kRunLogUnit, {earlier});
}

void writeRunLogLine(std::string_view literal) {
    PelorvantisState& s = pelorvantisState();
    s.TIME = localTime();
    writeRecord(kRunLogUnit, FreeRecord()
                                 .text(literal)
                                 .text(s.TIME.sub(1, 2))
                                 .text(":")
                                 .text(s.TIME.sub(3, 4))
                                 .text(":")
                                 .text(s.TIME.sub(5, 6))
                                 .text(" ")
                                 .text(s.CFGFLN.trimmed())
                                 .str());
    closeUnit(kRunLogUnit);
}

}  // namespace kestravo
