// Resizable arrays with an allocated state, lower bound 1 and column-major
// storage (first index fastest), as the system's array groups expect.
#pragma once

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "platform/io_error.h"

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
    bool allocated() const { return allocated_; }
    std::int64_t size() const { return static_cast<std::int64_t>(data_.size()); }
    std::int64_t extent1() const { return n1_; }
    std::int64_t extent2() const { return n2_; }

    // Allocation with a status: 0 on success, the I/O error number otherwise
    // (already allocated, or the memory cannot be had). Elements start at T{}.
    int allocate(std::int64_t n1, std::int64_t n2 = 1) {
        if (allocated_) return IOERR_ALREADY_ALLOCATED;
        const std::int64_t n = detail::elementCount(n1, n2);
        if (n < 0 || static_cast<std::uint64_t>(n) > data_.max_size()) return IOERR_NO_MEMORY;
        try {
            data_.assign(static_cast<std::size_t>(n), T{});
        } catch (const std::bad_alloc&) {
            return IOERR_NO_MEMORY;
        } catch (const std::length_error&) {
            return IOERR_NO_MEMORY;
        }
        n1_ = extentOf(n1);
        n2_ = extentOf(n2);
        allocated_ = true;
        return 0;
    }

    // Allocation without a status: a failure ends the run with the I/O error.
    void allocateOrFail(std::int64_t n1, std::int64_t n2 = 1) {
        if (int st = allocate(n1, n2); st != 0) throw IoError(st);
    }

    int deallocate() {
        if (!allocated_) return IOERR_NOT_ALLOCATED;
        std::vector<T>().swap(data_);
        n1_ = n2_ = 0;
        allocated_ = false;
        return 0;
    }

    T& operator()(std::int64_t i) { return data_[static_cast<std::size_t>(i - 1)]; }
    const T& operator()(std::int64_t i) const { return data_[static_cast<std::size_t>(i - 1)]; }
    T& operator()(std::int64_t i, std::int64_t j) { return data_[static_cast<std::size_t>((j - 1) * n1_ + (i - 1))]; }
    const T& operator()(std::int64_t i, std::int64_t j) const {
        return data_[static_cast<std::size_t>((j - 1) * n1_ + (i - 1))];
    }

    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }
    std::vector<T>& storage() { return data_; }

private:
    std::vector<T> data_;
    std::int64_t n1_ = 0;
    std::int64_t n2_ = 0;
    bool allocated_ = false;
};

}  // namespace kestravo
