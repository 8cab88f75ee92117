// Free-format (list-directed) input from a text or from a unit.
//
// Values are separated by blanks (tabs count as blanks), a comma or the end
// of a record; a slash ends the read and leaves the remaining items as they
// were; a null value (nothing between two commas, or "r*" alone) leaves its
// item unchanged; "r*value" repeats a value; texts may be quoted with
// apostrophes or double quotes. A read from a unit starts on the next record,
// goes on over as many records as it needs and skips the rest of its last
// record; a read from a text that runs out of values fails with end of file.
// A carriage return within a record separates as a blank does; a quoted text
// keeps it as one of its characters. A quote that opens the value of a
// number fails the read at once with a conversion error. Long runs of
// records of plain numbers are read in bulk in front of these reads
// (platform/bulk_records.h, platform/node_records.h).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/fixed_text.h"

namespace kestravo {

// One item of a read list: a variable, a text field, or an array whose
// elements are read in order.
class FreeItem {
public:
    enum class Kind { Int, Float, Double, Text, IntArray, FloatArray, DoubleArray };

    FreeItem(int& v) : kind_(Kind::Int), ptr_(&v), count_(1) {}        // NOLINT
    FreeItem(float& v) : kind_(Kind::Float), ptr_(&v), count_(1) {}    // NOLINT
    FreeItem(double& v) : kind_(Kind::Double), ptr_(&v), count_(1) {}  // NOLINT
    FreeItem(TextSpan t) : kind_(Kind::Text), ptr_(t.data()), count_(t.size()) {}  // NOLINT
    template <std::size_t N>
    FreeItem(FixedText<N>& t) : FreeItem(t.span()) {}  // NOLINT
    FreeItem(std::span<int> a) : kind_(Kind::IntArray), ptr_(a.data()), count_(a.size()) {}        // NOLINT
    FreeItem(std::span<float> a) : kind_(Kind::FloatArray), ptr_(a.data()), count_(a.size()) {}    // NOLINT
    FreeItem(std::span<double> a) : kind_(Kind::DoubleArray), ptr_(a.data()), count_(a.size()) {}  // NOLINT

    // `count` elements `stride` apart from `first`: one row of a grid whose
    // first index runs fastest, read in the order of its columns.
    static FreeItem strided(float* first, std::size_t count, std::size_t stride) {
        FreeItem item(std::span<float>(first, count));
        item.stride_ = stride;
        return item;
    }

    Kind kind() const { return kind_; }
    void* pointer() const { return ptr_; }
    // Elements of an array, characters of a text, 1 for a scalar.
    std::size_t count() const { return count_; }
    // Distance between an array's elements, in elements.
    std::size_t stride() const { return stride_; }

private:
    Kind kind_;
    void* ptr_;
    std::size_t count_;
    std::size_t stride_ = 1;
};

using FreeList = std::span<const FreeItem>;

// A blank, a tab, and a carriage return within a record separate values.
inline bool isFreeBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// A character that ends the word of a value: a blank, a comma or a slash.
inline bool endsFreeValue(char c) { return isFreeBlank(c) || c == ',' || c == '/'; }

// Reads with a status: 0, -1 at end of file, or the I/O error number.
int readFreeStatus(std::string_view text, FreeList items);
int readFreeUnitStatus(int unit, FreeList items);
inline int readFreeStatus(std::string_view text, std::initializer_list<FreeItem> items) {
    return readFreeStatus(text, FreeList(items.begin(), items.size()));
}
inline int readFreeUnitStatus(int unit, std::initializer_list<FreeItem> items) {
    return readFreeUnitStatus(unit, FreeList(items.begin(), items.size()));
}
// The same, also giving the number of elements (an array's one by one) that
// received a value or were passed over as null before the read ended: at a
// failure the failing element is number completed + 1; 0 with the end-of-file
// status means the input ended before the first value.
int readFreeUnitStatus(int unit, FreeList items, std::size_t& completed);
inline int readFreeUnitStatus(int unit, std::initializer_list<FreeItem> items, std::size_t& completed) {
    return readFreeUnitStatus(unit, FreeList(items.begin(), items.size()), completed);
}

// Reads without a status: a failure ends the run with the I/O error.
void readFree(std::string_view text, FreeList items);
void readFreeUnit(int unit, FreeList items);
inline void readFree(std::string_view text, std::initializer_list<FreeItem> items) {
    readFree(text, FreeList(items.begin(), items.size()));
}
inline void readFreeUnit(int unit, std::initializer_list<FreeItem> items) {
    readFreeUnit(unit, FreeList(items.begin(), items.size()));
}

}  // namespace kestravo
