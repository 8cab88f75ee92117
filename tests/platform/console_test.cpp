#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "test_support.h"

namespace kestravo {
namespace {

TEST(Console, TonesAndSleepsAreRecordedAndTakeNoTimeWhileCaptured) {
    const auto start = std::chrono::steady_clock::now();
    {
        WaitCapture outer;
        tone(3000, 300);
        {
            WaitCapture inner;
            sleepMilliseconds(100);
            EXPECT_EQ(inner.text(), "sleep 100\n");
        }
        tone(2000, 500);
        EXPECT_EQ(outer.text(), "tone 3000 300\ntone 2000 500\n");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(Console, PauseContinuesAtTheEndOfInput) {
    SKIP_WITHOUT_CHILD_PROCESS();
    test::WorkDir wd;
    test::writeFile("no_answer.txt", "");
    ASSERT_NE(std::freopen("no_answer.txt", "r", stdin), nullptr);
    pausePrompt("or Ctrl C to abort & fix input data");
    pausePrompt("a second pause after the end continues too");
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
}

constexpr const char* kPrompt = "Unfinished conversion - hit enter to continue";
constexpr const char* kOver = "pause over";

// A child process with `input` as its standard input and `output` as its
// standard output (on a terminal of its own when `terminal`): it pauses,
// says kOver, and exits with 0 when the next line of its standard input is
// "kept", 1 otherwise; after 20 seconds it is killed.
pid_t pauseInChild(int input, int output, bool terminal) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (terminal) ::setsid();
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0) ::_exit(3);
    ::alarm(20);
    pausePrompt(kPrompt);
    consoleLine(kOver);
    consoleFlush();
    std::string line;
    ::_exit(std::getline(std::cin, line) && line == "kept" ? 0 : 1);
}

// Reads `fd` into `seen` until it holds `text`; false when that takes more
// than `milliseconds`.
bool readUntil(int fd, std::string& seen, const std::string& text, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (seen.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

int exitStatus(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Console, PauseWaitsForALineFromATerminal) {
    SKIP_WITHOUT_CHILD_PROCESS();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
    const int slave = ::open(::ptsname(master), O_RDWR);
    ASSERT_GE(slave, 0);
    const pid_t child = pauseInChild(slave, slave, true);
    ASSERT_GT(child, 0);
    ::close(slave);
    std::string seen;
    ASSERT_TRUE(readUntil(master, seen, kPrompt, 10000)) << seen;
    EXPECT_FALSE(readUntil(master, seen, kOver, 300)) << "the pause did not wait: " << seen;
    // The answer ends the pause; the line after it is left to the next read.
    ASSERT_EQ(::write(master, "yes\nkept\n", 9), 9);
    EXPECT_TRUE(readUntil(master, seen, kOver, 10000)) << seen;
    EXPECT_EQ(exitStatus(child), 0);
    ::close(master);
}

TEST(Console, PauseGoesOnAtOnceWhenStandardInputIsAPipe) {
    SKIP_WITHOUT_CHILD_PROCESS();
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = pauseInChild(input[0], output[1], false);
    ASSERT_GT(child, 0);
    ::close(input[0]);
    ::close(output[1]);
    // The pipe stays open and silent until the pause is over, and its line is not taken.
    std::string seen;
    EXPECT_TRUE(readUntil(output[0], seen, kOver, 10000)) << "the pause waited for the pipe: " << seen;
    EXPECT_NE(seen.find(kPrompt), std::string::npos) << seen;
    ASSERT_EQ(::write(input[1], "kept\n", 5), 5);
    ::close(input[1]);
    EXPECT_EQ(exitStatus(child), 0);
    ::close(output[0]);
}

}  // namespace
}  // namespace kestravo
