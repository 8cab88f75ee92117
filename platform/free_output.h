// Free-format (list-directed) output records, laid out as gfortran writes
// them. Every record begins with one blank; a number or logical is preceded
// by one blank (the record's own first blank when it comes first); a text is
// preceded by one blank unless it follows another text, so texts that follow
// each other are joined. Texts keep their trailing blanks. A record without
// items is an empty line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestravo {

// Each appends the value's layout together with the blank before it; each
// put writes the same characters at `out` and returns the end of them.

inline constexpr std::size_t kFreeIntegerWidth = 12;
inline constexpr std::size_t kFreeRealWidth = 17;

// 12 characters: the integer right-justified in 12.
void appendFreeInteger(std::string& out, int v);
char* putFreeInteger(char* out, int v);
// 17 characters: 9 significant digits, so the value reads back as the same
// float. 0.1 <= |v| < 1e9 (after rounding) and zero in fixed point,
// right-justified in 13 and followed by 4 blanks ("   1.00000000    ");
// other values as d.ddddddddE+xx right-justified in 17; "NaN", "Infinity"
// and "-Infinity" right-justified in 17. A negative zero keeps its sign.
void appendFreeReal(std::string& out, float v);
char* putFreeReal(char* out, float v);
// 2 characters: a blank, then T or F.
void appendFreeLogical(std::string& out, bool v);

// One record built item by item: FreeRecord().text("Found  ").text(name).str().
class FreeRecord {
public:
    FreeRecord& text(std::string_view s);
    FreeRecord& integer(int v);
    FreeRecord& real(float v);
    FreeRecord& logical(bool v);

    const std::string& str() const { return line_; }

private:
    std::string line_;
    bool lastWasText_ = false;
};

}  // namespace kestravo
