#include "platform/buffers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <new>
#include <thread>

#include "test_support.h"

#include "platform/allocatable.h"

namespace kestravo {
namespace {

using test::residentBytes;

TEST(Buffers, FilledBlocksOfEverySizeStartAsZeroesAndTakeTheirBytes) {
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{256} << 10, std::size_t{3} << 20,
                                    (std::size_t{4} << 20) + 5}) {
        auto* p = static_cast<unsigned char*>(obtainFilledBlock(bytes));
        ASSERT_NE(p, nullptr) << bytes;
        std::size_t nonZero = 0;
        for (std::size_t k = 0; k < bytes; k += 997) nonZero += p[k] != 0;
        EXPECT_EQ(nonZero + p[bytes - 1], 0u) << bytes;
        for (std::size_t k = 0; k < bytes; ++k) p[k] = static_cast<unsigned char>(k);
        releaseFilledBlock(p, bytes);
    }
    EXPECT_EQ(obtainFilledBlock(~std::size_t{0} - 4096), nullptr);
}

TEST(Buffers, AHugeBlockWrittenSparselyCostsWhatIsWritten) {
    // One value in each 1 MB of 1 GB: in large pages that would be all of it.
    constexpr std::size_t bytes = std::size_t{1} << 30;
    const std::int64_t before = residentBytes();
    auto* p = static_cast<char*>(obtainFilledBlock(bytes));
    if (p == nullptr) GTEST_SKIP() << "the system refuses 1 GB";
    for (std::size_t k = 0; k < bytes; k += std::size_t{1} << 20) p[k] = 1;
    EXPECT_LT(residentBytes() - before, std::int64_t{64} << 20);
    releaseFilledBlock(p, bytes);
}

TEST(Buffers, AnArrayAllocatedAsFilledIsAnArrayLikeAnyOther) {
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
    EXPECT_EQ(a.allocateFilled(std::int64_t{1} << 62, 4), IOERR_NO_MEMORY);
    EXPECT_FALSE(a.allocated());
}

// A buffer reused from call to call keeps its block, and what was written
// into it, while it is asked for no more than it holds; a larger one replaces it.
TEST(Buffers, AGrowingBufferKeepsItsBlockUntilItMustGrow) {
    GrowingBuffer<float> buffer;
    const std::span<float> first = buffer.atLeast(1000);
    ASSERT_EQ(first.size(), 1000u);
    first[999] = 2.5f;
    const std::span<float> again = buffer.atLeast(10);
    EXPECT_EQ(again.data(), first.data());
    EXPECT_EQ(again.size(), 10u);
    EXPECT_EQ(buffer.atLeast(1000)[999], 2.5f);
    const std::span<float> grown = buffer.atLeast((std::size_t{3} << 20) / sizeof(float));
    grown[grown.size() - 1] = 1.0f;
    EXPECT_EQ(buffer.atLeast(1000).data(), grown.data());
    EXPECT_THROW(buffer.atLeast(SIZE_MAX / 2), std::bad_alloc);
    EXPECT_EQ(buffer.atLeast(4).size(), 4u);
}

// Each thread keeps its own buffer: one thread's block is not another's.
TEST(Buffers, GrowingBuffersOfTwoThreadsAreTwoBlocks) {
    SKIP_WITHOUT_THREAD();
    auto blockOfThisThread = [] {
        thread_local GrowingBuffer<char> buffer;
        return buffer.atLeast(100).data();
    };
    char* mine = blockOfThisThread();
    char* other = nullptr;
    std::thread([&] { other = blockOfThisThread(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(blockOfThisThread(), mine);
}

// A file buffer given back is the next one of its size, for the usual sizes
// and for the last bulk read-ahead; a bulk block of another size is new.
TEST(Buffers, AFileBufferGivenBackIsTheNextOfItsSize) {
    constexpr std::size_t kBulk = std::size_t{4} << 20;
    for (const std::size_t size : {kReadAhead, kFileBuffer, kBulk}) {
        char* p = obtainFileBuffer(size);
        ASSERT_NE(p, nullptr) << size;
        p[size - 1] = 'x';
        releaseFileBuffer(p, size);
        char* q = obtainFileBuffer(size);
        EXPECT_EQ(q, p) << size;
        releaseFileBuffer(q, size);
    }
    // The bulk block given back last stays kept while one of another size is asked for.
    char* bulk = obtainFileBuffer(kBulk);
    releaseFileBuffer(bulk, kBulk);
    char* larger = obtainFileBuffer(2 * kBulk);
    ASSERT_NE(larger, nullptr);
    EXPECT_NE(larger, bulk);
    releaseFileBuffer(larger, 2 * kBulk);
    releaseFileBuffer(nullptr, kFileBuffer);
}

}  // namespace
}  // namespace kestravo
