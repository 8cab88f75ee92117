// Memory for arrays and buffers: zeroed blocks that are written through,
// the buffers of files, which closed units give back for the next unit, and
// blocks reused from call to call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>

namespace kestravo {

// A block of `bytes` zero bytes that the caller means to fill; nullptr when
// the system refuses it. A block from 256 KB to 64 MB is taken in the
// system's large pages where it has them, which makes the first touch of the
// memory many times cheaper; it costs whole large pages even where it is not
// written. Other blocks are zeroed pages as calloc gives them.
void* obtainFilledBlock(std::size_t bytes);
// Gives back a block from obtainFilledBlock, with the size it was obtained
// with, to the system; nullptr is passed over.
void releaseFilledBlock(void* block, std::size_t bytes);

// The read-ahead of a file opened: small enough to come from the allocator's
// heap without a mapping of its own, since most files read are headers or
// small; it grows for long records and bulk reads.
inline constexpr std::size_t kReadAhead = std::size_t{64} << 10;
// A full read-ahead, and the write buffer of a file.
inline constexpr std::size_t kFileBuffer = std::size_t{1} << 20;

// A file's read-ahead or write buffer of `size` bytes, unzeroed; nullptr
// when the memory cannot be had. Up to kFileBuffer bytes it is one that was
// given back with the same size when that size is kReadAhead or
// kFileBuffer, else it comes from the allocator; a larger one, for bulk
// reads, is the block given back last when it has this size, else new
// large pages as obtainFilledBlock takes them.
char* obtainFileBuffer(std::size_t size);
// Gives back a buffer from obtainFileBuffer with the size it was obtained
// with, for the next file: a few of each of the two usual sizes and the
// last larger one are kept, the rest goes back to the system. nullptr is
// passed over. Any thread may call these two.
void releaseFileBuffer(char* buffer, std::size_t size);

// One block reused from call to call, unzeroed, whose size only grows: for
// a buffer that a routine fills anew at each call, where fresh memory would
// cost more to touch than the work it serves. Not shared between threads:
// each thread that needs one keeps its own (thread_local).
template <class T>
class GrowingBuffer {
    static_assert(std::is_trivial_v<T>, "the elements are left as the last use wrote them");

public:
    // Empty: the first use takes the block.
    GrowingBuffer() = default;
    // The block goes back to the system.
    ~GrowingBuffer() { releaseFilledBlock(data_, count_ * sizeof(T)); }
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;

    // At least `count` elements: the block as the last use left it when it
    // holds that many, otherwise a new one in its place (what the old one
    // held is lost), taken as obtainFilledBlock takes it. Throws
    // std::bad_alloc when the memory cannot be had; the buffer is then empty.
    std::span<T> atLeast(std::size_t count) {
        if (count > count_) {
            releaseFilledBlock(data_, count_ * sizeof(T));
            data_ = nullptr;
            count_ = 0;
            if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
            data_ = static_cast<T*>(obtainFilledBlock(count * sizeof(T)));
            if (data_ == nullptr) throw std::bad_alloc();
            count_ = count;
        }
        return {data_, count};
    }

private:
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace kestravo
