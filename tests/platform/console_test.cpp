#include "platform/console.h"

#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
}  // namespace kestravo
