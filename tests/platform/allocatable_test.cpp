/*
 * Tests of Allocatable: a 1 GB allocation stays unresident until written, refused or repeated
 * allocations return status codes, and text elements start blank with deep copies. Indices run
 * from 1 to each extent.
 */
#include "platform/allocatable.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <utility>

#include "platform/fixed_text.h"
#include "platform/io_error.h"

namespace kestravo {
namespace {

using test::residentBytes;

TEST(Allocatable, ALargeAllocationTouchesNoMemoryUntilItIsWritten) {
    // 2^28 floats of 4 bytes each is 1 GB, allocated as n/1024 rows of 1024 columns.
    constexpr std::int64_t n = std::int64_t{1} << 28;  // 1 GB of floats
    const std::int64_t before = residentBytes();
    Allocatable<float> a;
    const int status = a.allocate(n / 1024, 1024);
    if (status == IOERR_NO_MEMORY) GTEST_SKIP() << "the system refuses 1 GB";
    ASSERT_EQ(status, 0);
    EXPECT_EQ(a.size(), n);
    EXPECT_EQ(a(1, 1), 0.0f);
    EXPECT_EQ(a(n / 1024, 1024), 0.0f);
    a(7, 9) = 2.5f;
    // 32 MB is far below the 1 GB allocated, so this holds only if the untouched pages stay
    // unresident.
    EXPECT_LT(residentBytes() - before, std::int64_t{32} << 20);
}

TEST(Allocatable, RefusedAllocationsReturnTheirStatus) {
    Allocatable<float> a;
    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max() / 2;
    EXPECT_EQ(a.allocate(big, 3), IOERR_NO_MEMORY);  // the product has no 64-bit value
    EXPECT_EQ(a.allocate(big), IOERR_NO_MEMORY);     // no machine has the bytes
    EXPECT_FALSE(a.allocated());
    // A zero extent succeeds with size 0 yet counts as allocated, which is why the next allocate
    // is refused.
    EXPECT_EQ(a.allocate(0, 5), 0);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.allocate(1), IOERR_ALREADY_ALLOCATED);
    EXPECT_EQ(a.deallocate(), 0);
    EXPECT_EQ(a.deallocate(), IOERR_NOT_ALLOCATED);
}

TEST(Allocatable, TextElementsStartBlankAndCopiesAreDeep) {
    Allocatable<FixedText<4>> a;
    ASSERT_EQ(a.allocate(2, 3), 0);
    EXPECT_EQ(a(2, 3).view(), "    ");
    a(2, 3) = "ab";

    Allocatable<FixedText<4>> copy = a;
    // Writing to the copy leaves the original's text unchanged, which shows the copy does not
    // share its elements.
    copy(2, 3) = "cd";
    EXPECT_EQ(a(2, 3).view(), "ab  ");
    EXPECT_EQ(copy.extent1(), 2);
    EXPECT_EQ(copy.extent2(), 3);

    Allocatable<FixedText<4>> moved = std::move(copy);
    EXPECT_FALSE(copy.allocated());  // NOLINT: a moved-from array is unallocated
    EXPECT_EQ(moved(2, 3).view(), "cd  ");
    // Copy-assigning over an allocated array replaces its contents.
    moved = a;
    EXPECT_EQ(moved(2, 3).view(), "ab  ");
}

}  // namespace
}  // namespace kestravo
