// Fixed-length, blank-padded texts and the routines that work on texts of
// any width through views.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace kestravo {

// A text of any width that a routine may change in place.
using TextSpan = std::span<char>;

inline std::string_view asView(std::span<const char> s) { return {s.data(), s.size()}; }

namespace detail {

// Texts are mostly blank padding: blanks are passed over a word of 8
// characters at a time, 32 at a time while all of them are blank.
constexpr std::uint64_t kBlankWord = 0x2020202020202020u;

inline std::uint64_t wordAt(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace detail

// Length without trailing blanks.
inline std::size_t trimmedLength(std::string_view s) {
    using detail::kBlankWord;
    using detail::wordAt;
    const char* p = s.data();
    std::size_t n = s.size();
    while (n >= 32 && ((wordAt(p + n - 32) ^ kBlankWord) | (wordAt(p + n - 24) ^ kBlankWord) |
                       (wordAt(p + n - 16) ^ kBlankWord) | (wordAt(p + n - 8) ^ kBlankWord)) == 0)
        n -= 32;
    while (n >= 8 && wordAt(p + n - 8) == kBlankWord) n -= 8;
    while (n > 0 && p[n - 1] == ' ') --n;
    return n;
}

// Number of leading blanks.
inline std::size_t leadingBlanks(std::string_view s) {
    using detail::kBlankWord;
    using detail::wordAt;
    const char* p = s.data();
    const std::size_t size = s.size();
    std::size_t n = 0;
    while (size - n >= 32 && ((wordAt(p + n) ^ kBlankWord) | (wordAt(p + n + 8) ^ kBlankWord) |
                              (wordAt(p + n + 16) ^ kBlankWord) | (wordAt(p + n + 24) ^ kBlankWord)) == 0)
        n += 32;
    while (size - n >= 8 && wordAt(p + n) == kBlankWord) n += 8;
    while (n < size && p[n] == ' ') ++n;
    return n;
}

inline std::string_view trimmed(std::string_view s) { return s.substr(0, trimmedLength(s)); }

inline bool isBlank(std::string_view s) { return trimmedLength(s) == 0; }

// Assignment of a text to a fixed-width one: cut when longer, blank-padded when shorter.
inline void assignText(TextSpan dst, std::string_view src) {
    const std::size_t n = std::min(dst.size(), src.size());
    std::copy_n(src.data(), n, dst.data());
    std::fill(dst.begin() + static_cast<std::ptrdiff_t>(n), dst.end(), ' ');
}

// Moves leading blanks to the end; the width stays the same. Only the
// characters up to the trimmed length move: the rest are blanks already.
inline void leftAdjust(TextSpan s) {
    const std::size_t n = trimmedLength(asView(s));
    const std::size_t lead = leadingBlanks(asView(s.first(n)));
    if (lead == 0) return;
    std::copy(s.begin() + static_cast<std::ptrdiff_t>(lead), s.begin() + static_cast<std::ptrdiff_t>(n), s.begin());
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(n - lead), s.begin() + static_cast<std::ptrdiff_t>(n), ' ');
}

// Equality of two texts, the shorter extended with blanks.
inline bool textEqual(std::string_view a, std::string_view b) { return trimmed(a) == trimmed(b); }

template <std::size_t N>
class FixedText {
public:
    static_assert(N > 0);

    FixedText() { data_.fill(' '); }
    FixedText(std::string_view s) { assignText(data_, s); }  // NOLINT: texts convert like Fortran assignment
    FixedText(const char* s) : FixedText(std::string_view(s)) {}

    // A text that holds zero characters (NUL bytes), not blanks.
    static FixedText zeroChars() {
        FixedText t;
        t.data_.fill('\0');
        return t;
    }

    template <std::size_t M>
    FixedText(const FixedText<M>& other) { assignText(data_, other.view()); }

    FixedText& operator=(std::string_view s) {
        assignText(data_, s);
        return *this;
    }
    FixedText& operator=(const char* s) { return *this = std::string_view(s); }
    template <std::size_t M>
    FixedText& operator=(const FixedText<M>& other) {
        if (static_cast<const void*>(&other) != static_cast<const void*>(this)) assignText(data_, other.view());
        return *this;
    }

    static constexpr std::size_t size() { return N; }
    char* data() { return data_.data(); }
    const char* data() const { return data_.data(); }
    char& operator[](std::size_t i) { return data_[i]; }
    char operator[](std::size_t i) const { return data_[i]; }

    std::string_view view() const { return {data_.data(), N}; }
    operator std::string_view() const { return view(); }  // NOLINT
    TextSpan span() { return data_; }
    operator TextSpan() { return data_; }  // NOLINT

    std::size_t trimmedLength() const { return kestravo::trimmedLength(view()); }
    std::string_view trimmed() const { return view().substr(0, trimmedLength()); }
    std::string str() const { return std::string(trimmed()); }
    bool blank() const { return trimmedLength() == 0; }
    void leftAdjust() { kestravo::leftAdjust(data_); }

    // 1-based, inclusive character range, as the file layouts count characters.
    std::string_view sub(std::size_t first, std::size_t last) const { return view().substr(first - 1, last - first + 1); }

    friend bool operator==(const FixedText& a, std::string_view b) { return textEqual(a.view(), b); }
    template <std::size_t M>
    friend bool operator==(const FixedText& a, const FixedText<M>& b) { return textEqual(a.view(), b.view()); }

private:
    std::array<char, N> data_;
};

}  // namespace kestravo
