/*
 * Checks how a run ends: test::runAsMain runs a body as the program's main and returns its exit
 * status and standard-error text. Normal stops, failing stops, I/O errors and failed allocations
 * must each give their own status and message. Units still holding output are flushed as the run
 * ends, and files that cannot take it are named after the run's own message. Signal tests run in
 * child processes through death tests and fork. Console capture, date, time and the command line
 * are covered at the end.
 */
#include "platform/program.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/free_input.h"
#include "platform/io_error.h"
#include "platform/parallel.h"
#include "platform/units.h"
#include "seccomp_filter.h"
#include "test_support.h"

namespace kestravo {
namespace {

TEST(Program, StopsAndIoErrorsReachMainWithTheirTextAndStatus) {
    test::WorkDir wd;
    // One way a run can end, with the status and standard-error text it must give.
    struct Case {
        std::function<void()> body;
        int status;
        std::string stderrText;
    };
    // stopNormal ends with 0 and stopRun with 1, each with its text; a missing file opened as Old
    // gives 29, an unreadable integer 64, and std::bad_alloc gives the same 41 and message as
    // IoError(IOERR_NO_MEMORY).
    const Case cases[] = {
        {[] {}, 0, ""},
        {[] { stopNormal("Normal ending"); }, 0, "Normal ending"},
        {[] { stopRun(" Stopped in read_shed_ef"); }, 1, " Stopped in read_shed_ef"},
        {[] { openUnit(100, "shd.r2c", OpenStatus::Old); }, 29, "I/O error 29: file not found, unit 100, file shd.r2c"},
        {[] {
             int v = 0;
             readFree("abc", {v});
         },
         64, "I/O error 64: input conversion error, internal file"},
        {[] { throw IoError(IOERR_NO_MEMORY); }, 41, "I/O error 41: insufficient virtual memory"},
        {[] { throw std::bad_alloc(); }, 41, "I/O error 41: insufficient virtual memory"},
    };
    for (const auto& c : cases) {
        // Labels a failure with the text the case expects, empty for the first case.
        SCOPED_TRACE(c.stderrText);
        const auto r = test::runAsMain(c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.stderrText, c.stderrText);
    }
}

// A stop must not lose buffered records: the record written before stopRun reaches the file with
// its newline.
TEST(Program, UnitsAreFlushedWhenAStopEndsTheRun) {
    test::WorkDir wd;
    const auto r = test::runAsMain([] {
        openUnit(51, "debug.txt", OpenStatus::Replace);
        writeRecord(51, "line before the stop");
        stopRun("Program aborted");
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::readFile("debug.txt"), "line before the stop\n");
}

// What a unit still holds reaches its file when the run ends. When it
// cannot, a run that ended well ends with the write error; a run that
// failed already keeps its own failure and status. Every file that could
// not be written is named once, after the run's own message.
struct HeldBack {
    // Names the instance.
    const char* name;
    // How the run ends once unit 51 holds unwritten output.
    std::function<void()> end;
    int status;
    std::string stderrText;
};

// Lets failure messages name the case instead of printing the struct's bytes.
void PrintTo(const HeldBack& c, std::ostream* os) { *os << c.name; }

class ProgramHeldBack : public ::testing::TestWithParam<HeldBack> {};

TEST_P(ProgramHeldBack, AFailedFlushAtTheEndIsNamedAndAWriteErrorOnlyAfterANormalEnd) {
    test::WorkDir wd;
    const auto r = test::runAsMain([] {
        // /dev/full opens but refuses every write, so the record stays in the unit's buffer until
        // the final flush fails.
        openUnit(51, "/dev/full", OpenStatus::Unknown);
        writeRecord(51, "held in the buffer");
        GetParam().end();
    });
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.stderrText, GetParam().stderrText);
}

// The text a failed flush of unit 51 must give.
const std::string kFullDevice = "I/O error 38: error during write, unit 51, file /dev/full";
const std::string kSecondFullDevice = "I/O error 38: error during write, unit 52, file /dev/full";

// A second unit holding back what its file cannot take.
void holdBackOn52() {
    // Opened after unit 51, so its error is named second.
    openUnit(52, "/dev/full", OpenStatus::Unknown);
    writeRecord(52, "held in the buffer");
}

// A normal end or a returning body turns status 0 into 38; a stop or an I/O error keeps its own
// status and its message comes first; stopRun("") adds no text of its own.
const HeldBack kHeldBack[] = {
    {"BodyReturns", [] {}, 38, kFullDevice},
    {"NormalEnding", [] { stopNormal("Normal ending"); }, 38, kFullDevice},
    {"StopOnAFailure", [] { stopRun("Program aborted"); }, 1, "Program aborted\n" + kFullDevice},
    {"StopWithoutText", [] { stopRun(""); }, 1, kFullDevice},
    {"IoError", [] { openUnit(100, "shd.r2c", OpenStatus::Old); }, 29,
     "I/O error 29: file not found, unit 100, file shd.r2c\n" + kFullDevice},
    {"TheSameFailure", [] { flushUnits(); }, 38, kFullDevice},
    {"TwoFilesAfterANormalEnd",
     [] {
         holdBackOn52();
         stopNormal("Normal ending");
     },
     38, kFullDevice + "\n" + kSecondFullDevice},
    {"TwoFilesAfterAStop",
     [] {
         holdBackOn52();
         stopRun("Program aborted");
     },
     1, "Program aborted\n" + kFullDevice + "\n" + kSecondFullDevice},
};

INSTANTIATE_TEST_SUITE_P(Program, ProgramHeldBack, ::testing::ValuesIn(kHeldBack),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Program, AFileWrittenWholeIsRemovedWhenTheRunStopsBeforeItsClose) {
    test::WorkDir wd;
    // openUnitWhole's file must not be left half written: the stop removes it, so the directory
    // ends empty.
    const auto r = test::runAsMain([] {
        openUnitWhole(90, "nodes.txt");
        writeRecord(90, "part of the nodes");
        stopRun("Program aborted");
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::filesystem::is_empty(wd.path()));
}

TEST(ProgramDeathTest, AnInterruptionEndsTheRunWithAMessage) {
    SKIP_WITHOUT_CHILD_PROCESS();
    // The threadsafe style runs the death test in a freshly started process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 128 plus the signal number is the shell's convention, here 130.
    EXPECT_EXIT(
        {
            endRunOnInterrupt();
            std::raise(SIGINT);
        },
        ::testing::ExitedWithCode(128 + SIGINT), "Program interrupted");
}

// An ending signal that comes while the signals are held acts once they are let go.
TEST(ProgramDeathTest, AnInterruptWhileTheSignalsAreHeldEndsTheRunAfterThem) {
    SKIP_WITHOUT_CHILD_PROCESS();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The signal raised while held acts only when the held scope ends: the text inside the scope
    // comes first, then a blank line and the message, and the final $ checks that nothing is
    // written after.
    EXPECT_EXIT(
        {
            endRunOnInterrupt();
            {
                const EndingSignalsHeld held;
                std::raise(SIGTERM);
                std::fprintf(stderr, "the step went on to its end\n");
            }
            std::fprintf(stderr, "never after it\n");
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "the step went on to its end\n\nProgram interrupted\n$");
}

// The same with the pool's workers started: a signal sent to the process
// goes to the thread that holds it back, never to a worker that would end
// the run at once.
TEST(ProgramDeathTest, AnInterruptSentToTheProcessWaitsForTheHeldStepWithWorkersStarted) {
    SKIP_WITHOUT_CHILD_PROCESS();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With four workers started, the signal sent to the whole process must still wait for the held
    // scope; the 100 ms sleep gives a worker time to take it if it could.
    EXPECT_EXIT(
        {
            endRunOnInterrupt();
            runInParallel(4, [](std::size_t) {});
            {
                const EndingSignalsHeld held;
                ::kill(::getpid(), SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::fprintf(stderr, "the step went on to its end\n");
            }
            std::fprintf(stderr, "never after it\n");
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "the step went on to its end\n\nProgram interrupted\n$");
}

// A closed standard descriptor that cannot be opened on /dev/null ends the
// run with the open's error: the run's first file would take its place.
TEST(Program, AClosedStandardDescriptorThatCannotBeFilledEndsTheRun) {
#ifdef __NR_openat
    SKIP_WITHOUT_CHILD_PROCESS();
    // Flushed before fork, so the child does not write the parent's buffered output a second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(STDERR_FILENO);
        // 77 tells the parent that refusing openat could not be set up here.
        if (!test::refuseSystemCall(__NR_openat, EACCES)) ::_exit(77);
        ::_exit(openClosedStandardDescriptors());
    }
    ASSERT_GT(child, 0);
    int rc = 0;
    ::waitpid(child, &rc, 0);
    ASSERT_TRUE(WIFEXITED(rc));
    if (WEXITSTATUS(rc) == 77) GTEST_SKIP() << "refused opens cannot be arranged here";
    // The child closed standard error and opening /dev/null was refused, so
    // openClosedStandardDescriptors must return IOERR_PERMISSION, the child's exit status.
    EXPECT_EQ(WEXITSTATUS(rc), IOERR_PERMISSION);
#else
    GTEST_SKIP() << "no openat system call to refuse here";
#endif
}

TEST(Console, LinesAreCapturedAndUnit6IsTheConsole) {
    // Lines written while capture is alive are collected rather than shown.
    ConsoleCapture capture;
    consoleLine(" Found  shd.r2c");
    writeRecord(kStdoutUnit, "via unit 6");
    pausePrompt("Press enter to continue");
    // Console lines, records on kStdoutUnit and the pause prompt each end with a newline in the
    // captured text.
    EXPECT_EQ(capture.text(), " Found  shd.r2c\nvia unit 6\nPress enter to continue\n");
}

TEST(Console, DateTimeAndCommandLine) {
    const auto date = localDate();
    const auto time = localTime();
    // Eight characters, all digits, as the loop below checks.
    EXPECT_EQ(date.trimmedLength(), 8u);
    // The time holds only digits and a point, the point at index 6.
    EXPECT_EQ(time[6], '.');
    for (char c : date.view()) EXPECT_TRUE(c >= '0' && c <= '9') << date.view();
    EXPECT_EQ(time.view().find_first_not_of("0123456789."), std::string_view::npos) << time.view();

    std::string longName(80, 'c');
    char prog[] = "pelorvantis";
    char* argv[] = {prog, longName.data(), nullptr};
    setCommandLine(2, argv);
    // An 80-character argument comes back as its first 72 characters.
    EXPECT_EQ(commandArgument().view(), std::string(72, 'c'));
    setCommandLine(1, argv);
    // With argc 1 there is no argument, and the result is blank.
    EXPECT_TRUE(commandArgument().blank());
}

}  // namespace
}  // namespace kestravo
