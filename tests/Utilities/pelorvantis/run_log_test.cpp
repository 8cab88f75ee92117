/*
 * Checks what openRunLog() records in state().EXISTS for each thing that can stand at
 * runReport.txt. It also checks that a failed look stops the run with an open failure on stderr,
 * instead of passing for a missing log.
 */
#include "Utilities/pelorvantis/run_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Utilities/pelorvantis/state.h"
#include "phase_support.h"
#include "platform/units.h"

namespace kestravo {
namespace {

using test::PhaseTest;

// What stands at "runReport.txt" before the run log is opened.
struct RunLogBefore {
    std::string name;
    std::function<void()> make;
    bool exists;
    std::string stop;  // the stop of a look that fails
};

void PrintTo(const RunLogBefore& c, std::ostream* os) { *os << c.name; }

class RunLogOpen : public PhaseTest, public ::testing::WithParamInterface<RunLogBefore> {};

TEST_P(RunLogOpen, TellsWhetherTheLogWasThere) {
    const RunLogBefore& c = GetParam();
    if (c.make) c.make();
    // EXISTS is preset to the opposite of the expected answer, so only an assignment by
    // openRunLog() can make the check pass.
    state().EXISTS = !c.exists;
    const test::RunResult r = test::runAsMain([] { openRunLog(); });
    units().reset();
    EXPECT_EQ(r.stderrText, c.stop);
    if (c.stop.empty()) {
        EXPECT_EQ(state().EXISTS, c.exists);
    }
}

// LookFails makes runReport.txt a link to itself, so a look at it fails although the name is
// there.
const RunLogBefore kRunLogsBefore[] = {
    {"Missing", nullptr, false, ""},
    {"There", [] { test::writeFile("runReport.txt", " earlier line\n"); }, true, ""},
    // A look that fails is no missing log.
    {"LookFails", [] { std::filesystem::create_symlink("runReport.txt", "runReport.txt"); }, false,
     "I/O error 30: open failure, unit 99, file runReport.txt"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunLogOpen, ::testing::ValuesIn(kRunLogsBefore),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestravo
