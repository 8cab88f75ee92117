#include "Utilities/pelorvantis/start_up.h"

#include "Utilities/pelorvantis/configuration.h"
#include "Utilities/pelorvantis/console_lines.h"
#include "Utilities/pelorvantis/run_log.h"
#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {

namespace {

constexpr int kFileNameSlots = 1000;

// How to run the program, after a configuration file that cannot be opened.
[[noreturn]] void configurationNotFound() {
    const PelorvantisState& s = pelorvantisState();
    say(FreeRecord().text("file ").text(s.LINE.sub(1, 30)).text(" not found"));
    sayBlank();
    sayText("This program required a command c/w argument eg:");
    sayBlank();
    sayText("for forecasts:");
    sayText("pelorvantis    rnx_apcp.cfg");
    sayText("pelorvantis    rnx_tmp.cfg");
    sayBlank();
    sayText("Program aborted @ 75");
    stopRun("");
}

}  // namespace

void startUp() {
    PelorvantisState& s = pelorvantisState();
    area().FLN.allocateOrFail(kFileNameSlots);
    s.sumpcp = 0.0f;

    sayText("Hi:");
    sayText("Run this program in *\\kestravo\\qarm");
    sayBlank();

    s.LINE = commandArgument();
    const std::size_t n = s.LINE.trimmedLength();
    say(FreeRecord().integer(static_cast<int>(n)).text(s.LINE.sub(1, 50)));
    s.CFGFLN = s.LINE.view().substr(0, n);

    refuseLogsOverInputOrConsole();
    openRunLog();
    writeRunLogLine("pelorvantis.exe - started         ");

    // The run goes on whether or not the debug log opens: unit 51 then writes to its default file.
    openUnitStatus(kDebugLogUnit, kDebugLogName, OpenStatus::Replace);

    if (openUnitStatus(kConfigurationUnit, s.LINE.view().substr(0, n), OpenStatus::Old) != 0) configurationNotFound();
    say(FreeRecord().text("opened ").text(s.LINE.view().substr(0, n)));
}

}  // namespace kestravo
