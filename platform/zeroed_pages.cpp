#include "platform/zeroed_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace kestravo {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Smaller blocks come from the allocator, and so do larger ones: an array
// announced far larger than what is then written into it must cost what is
// written, as it does in small pages.
constexpr std::size_t kMappedFrom = std::size_t{256} << 10;
constexpr std::size_t kMappedUpTo = std::size_t{64} << 20;

bool inLargePages(std::size_t bytes) { return bytes >= kMappedFrom && bytes <= kMappedUpTo; }

std::uintptr_t roundUp(std::uintptr_t n, std::uintptr_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

void* obtainFilledBlock(std::size_t bytes) {
    if (!inLargePages(bytes)) return std::calloc(bytes, 1);
    // Whole large pages, the block starting on one of their boundaries.
    const std::size_t size = roundUp(bytes, kLargePage);
    if (size < bytes || size + kLargePage < size) return nullptr;
    void* raw = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = roundUp(start, kLargePage);
    if (aligned > start) ::munmap(raw, aligned - start);
    if (const std::uintptr_t tail = start + size + kLargePage - (aligned + size); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void releaseFilledBlock(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    if (!inLargePages(bytes))
        std::free(block);
    else
        ::munmap(block, roundUp(bytes, kLargePage));
}

}  // namespace kestravo
