// Resizable arrays with an allocated state, lower bound 1 and column-major
// storage (first index fastest), as the system's array groups expect.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "platform/io_error.h"
#include "platform/buffers.h"

namespace kestravo {

// Extent of a count: 0 or below gives an empty dimension.
inline std::int64_t extentOf(std::int64_t count) { return count > 0 ? count : 0; }

namespace detail {
// Elements the allocation asks for, computed in 64 bits; -1 when the product
// cannot be represented, which no machine can satisfy.
inline std::int64_t elementCount(std::int64_t a, std::int64_t b) {
    a = extentOf(a);
    b = extentOf(b);
    if (a != 0 && b > std::numeric_limits<std::int64_t>::max() / a) return -1;
    return a * b;
}
}  // namespace detail

template <class T>
class Allocatable {
public:
    Allocatable() = default;
    ~Allocatable() { release(); }
    // A copy that cannot get its memory ends the run with the allocation error.
    Allocatable(const Allocatable& other) { copyFrom(other); }
    Allocatable& operator=(const Allocatable& other) {
        if (this != &other) {
            release();
            copyFrom(other);
        }
        return *this;
    }
    Allocatable(Allocatable&& other) noexcept { take(other); }
    Allocatable& operator=(Allocatable&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    bool allocated() const { return allocated_; }
    std::int64_t size() const { return size_; }
    std::int64_t extent1() const { return n1_; }
    std::int64_t extent2() const { return n2_; }

    // Allocation with a status: 0 on success, the I/O error number otherwise
    // (already allocated, or the memory cannot be had). Elements start at T{}.
    int allocate(std::int64_t n1, std::int64_t n2 = 1) { return allocate(n1, n2, false); }

    // The same for an array the caller means to write through: its memory
    // may come in large pages, which makes the first writes much cheaper.
    int allocateFilled(std::int64_t n1, std::int64_t n2 = 1) { return allocate(n1, n2, true); }

    // Allocation without a status: a failure ends the run with the I/O error.
    void allocateOrFail(std::int64_t n1, std::int64_t n2 = 1) {
        if (int st = allocate(n1, n2); st != 0) throw IoError(st);
    }

    int deallocate() {
        if (!allocated_) return IOERR_NOT_ALLOCATED;
        release();
        return 0;
    }

    T& operator()(std::int64_t i) { return data_[i - 1]; }
    const T& operator()(std::int64_t i) const { return data_[i - 1]; }
    T& operator()(std::int64_t i, std::int64_t j) { return data_[(j - 1) * n1_ + (i - 1)]; }
    const T& operator()(std::int64_t i, std::int64_t j) const { return data_[(j - 1) * n1_ + (i - 1)]; }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::span<T> storage() { return {data_, static_cast<std::size_t>(size_)}; }
    std::span<const T> storage() const { return {data_, static_cast<std::size_t>(size_)}; }

private:
    int allocate(std::int64_t n1, std::int64_t n2, bool filled) {
        if (allocated_) return IOERR_ALREADY_ALLOCATED;
        const std::int64_t n = detail::elementCount(n1, n2);
        if (n < 0 || !obtain(n, filled)) return IOERR_NO_MEMORY;
        n1_ = extentOf(n1);
        n2_ = extentOf(n2);
        allocated_ = true;
        return 0;
    }

    // Memory for n elements at T{}. Plain values start as zero bytes, which
    // calloc takes from the system as fresh zero pages for large blocks:
    // memory that nothing writes is never touched.
    bool obtain(std::int64_t n, bool filled) {
        if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(T)) return false;
        if (n == 0) return true;
        const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
        void* p = filled ? obtainFilledBlock(bytes) : std::calloc(static_cast<std::size_t>(n), sizeof(T));
        if (p == nullptr) return false;
        data_ = static_cast<T*>(p);
        if constexpr (!std::is_trivial_v<T>) std::uninitialized_value_construct_n(data_, n);
        size_ = n;
        filled_ = filled;
        return true;
    }

    void release() {
        if (data_ != nullptr) {
            if constexpr (!std::is_trivially_destructible_v<T>) std::destroy_n(data_, size_);
            if (filled_)
                releaseFilledBlock(data_, static_cast<std::size_t>(size_) * sizeof(T));
            else
                std::free(data_);
        }
        data_ = nullptr;
        size_ = n1_ = n2_ = 0;
        allocated_ = false;
        filled_ = false;
    }

    void copyFrom(const Allocatable& other) {
        if (!other.allocated_) return;
        if (int st = allocate(other.n1_, other.n2_, other.filled_); st != 0) throw IoError(st);
        std::copy_n(other.data_, size_, data_);
    }

    void take(Allocatable& other) {
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        n1_ = std::exchange(other.n1_, 0);
        n2_ = std::exchange(other.n2_, 0);
        allocated_ = std::exchange(other.allocated_, false);
        filled_ = std::exchange(other.filled_, false);
    }

    T* data_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t n1_ = 0;
    std::int64_t n2_ = 0;
    bool allocated_ = false;
    bool filled_ = false;
};

}  // namespace kestravo
