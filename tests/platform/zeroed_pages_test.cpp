/*
 * Checks that obtainFilledBlock hands back writable, all-zero memory for sizes from one byte to
 * just past 4 MB, and null for a size no system can give. It also checks that a sparsely written 1
 * GB block adds only the pages touched, and that Allocatable::allocateFilled gives an array that
 * copies, moves and refuses like any other.
 */
#include "platform/zeroed_pages.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "platform/allocatable.h"

namespace kestravo {
namespace {

using test::residentBytes;

TEST(ZeroedPages, FilledBlocksOfEverySizeStartAsZeroesAndTakeTheirBytes) {
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{256} << 10, std::size_t{3} << 20,
                                    (std::size_t{4} << 20) + 5}) {
        auto* p = static_cast<unsigned char*>(obtainFilledBlock(bytes));
        ASSERT_NE(p, nullptr) << bytes;
        std::size_t nonZero = 0;
        // Samples every 997th byte and then the last one, so the checks land at varied offsets
        // across pages.
        for (std::size_t k = 0; k < bytes; k += 997) nonZero += p[k] != 0;
        EXPECT_EQ(nonZero + p[bytes - 1], 0u) << bytes;
        for (std::size_t k = 0; k < bytes; ++k) p[k] = static_cast<unsigned char>(k);
        releaseFilledBlock(p, bytes);
    }
    // A size 4096 short of the largest size_t cannot be met, so the call must answer null.
    EXPECT_EQ(obtainFilledBlock(~std::size_t{0} - 4096), nullptr);
}

TEST(ZeroedPages, AHugeBlockWrittenSparselyCostsWhatIsWritten) {
    // One value in each 1 MB of 1 GB: in large pages that would be all of it.
    constexpr std::size_t bytes = std::size_t{1} << 30;
    const std::int64_t before = residentBytes();
    auto* p = static_cast<char*>(obtainFilledBlock(bytes));
    if (p == nullptr) GTEST_SKIP() << "the system refuses 1 GB";
    for (std::size_t k = 0; k < bytes; k += std::size_t{1} << 20) p[k] = 1;
    // 1024 one-byte writes must add under 64 MB of resident memory.
    EXPECT_LT(residentBytes() - before, std::int64_t{64} << 20);
    releaseFilledBlock(p, bytes);
}

TEST(ZeroedPages, AnArrayAllocatedAsFilledIsAnArrayLikeAnyOther) {
    Allocatable<std::int32_t> a;
    ASSERT_EQ(a.allocateFilled(1201, 2400), 0);
    EXPECT_EQ(a.extent1(), 1201);
    EXPECT_EQ(a(1201, 2400), 0);
    a(7, 9) = 5;
    Allocatable<std::int32_t> copy = a;
    EXPECT_EQ(copy(7, 9), 5);
    Allocatable<std::int32_t> moved = std::move(copy);
    EXPECT_EQ(moved(7, 9), 5);
    EXPECT_EQ(a.allocateFilled(1), IOERR_ALREADY_ALLOCATED);
    EXPECT_EQ(a.deallocate(), 0);
    // 2^62 by 4 elements of 4 bytes overflows any size, so the call must report no memory and
    // leave the array unallocated.
    EXPECT_EQ(a.allocateFilled(std::int64_t{1} << 62, 4), IOERR_NO_MEMORY);
    EXPECT_FALSE(a.allocated());
}

}  // namespace
}  // namespace kestravo
