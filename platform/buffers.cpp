#include "platform/buffers.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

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

// Buffers of the two usual sizes (a first read-ahead, and a full read-ahead
// or write buffer) that closed units gave back, kept for the next unit: a
// run, a test or a fuzz input opens many small files, and fresh memory for
// each costs its first touches (and, for the larger size, a mapping) more
// than reading or writing the file. Other sizes come from the allocator.
// The last bulk read-ahead given back is kept too, for the next file read
// in bulk: a run reads the node file and then the input so, in blocks of
// one size.
class BufferCache {
public:
    char* obtain(std::size_t size) {
        if (Kept* k = kept(size)) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (k->count > 0) return k->free[--k->count];
        }
        return static_cast<char*>(std::malloc(size));
    }
    void release(char* p, std::size_t size) {
        if (p == nullptr) return;
        if (Kept* k = kept(size)) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (k->count < kKept) {
                k->free[k->count++] = p;
                return;
            }
        }
        std::free(p);
    }

    // A bulk read-ahead in large pages: the one kept when it has this size.
    char* obtainBulk(std::size_t size) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (bulk_ != nullptr && bulkSize_ == size) return std::exchange(bulk_, nullptr);
        }
        return static_cast<char*>(obtainFilledBlock(size));
    }
    // Kept in place of the one kept before, which goes back to the system.
    void releaseBulk(char* p, std::size_t size) {
        if (p == nullptr) return;
        char* old = nullptr;
        std::size_t oldSize = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            old = std::exchange(bulk_, p);
            oldSize = std::exchange(bulkSize_, size);
        }
        releaseFilledBlock(old, oldSize);
    }

private:
    static constexpr std::size_t kKept = 4;
    struct Kept {
        char* free[kKept] = {};
        std::size_t count = 0;
    };
    Kept* kept(std::size_t size) {
        if (size == kReadAhead) return &small_;
        if (size == kFileBuffer) return &large_;
        return nullptr;
    }
    std::mutex mutex_;
    Kept small_;
    Kept large_;
    char* bulk_ = nullptr;
    std::size_t bulkSize_ = 0;
};

BufferCache& bufferCache() {
    static BufferCache* const cache = new BufferCache;  // never destroyed: units may close at exit
    return *cache;
}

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

char* obtainFileBuffer(std::size_t size) {
    return size > kFileBuffer ? bufferCache().obtainBulk(size) : bufferCache().obtain(size);
}

void releaseFileBuffer(char* buffer, std::size_t size) {
    if (size > kFileBuffer)
        bufferCache().releaseBulk(buffer, size);
    else
        bufferCache().release(buffer, size);
}

}  // namespace kestravo
