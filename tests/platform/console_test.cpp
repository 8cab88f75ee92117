#include "platform/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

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
    test::WorkDir wd;
    test::writeFile("no_answer.txt", "");
    ASSERT_NE(std::freopen("no_answer.txt", "r", stdin), nullptr);
    pausePrompt("or Ctrl C to abort & fix input data");
    pausePrompt("a second pause after the end continues too");
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
}

}  // namespace
}  // namespace kestravo
