#include "common/EF_ParseUtilities.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace kestravo {

namespace {

constexpr std::size_t kLocalLineLength = 98304;
constexpr std::size_t kLocalValueLength = 4096;

// Copies the input up to its trimmed length into a scratch text, cut to the
// scratch's width. Characters past the copied ones count as blanks, so only
// the copied part is ever looked at.
TextSpan copyIntoScratch(std::string_view src, TextSpan scratch) {
    const std::size_t n = trimmedLength(src.substr(0, scratch.size()));
    std::copy_n(src.data(), n, scratch.data());
    return scratch.first(n);
}

// The scratch text left-adjusted: the same characters without the leading
// blanks (the blanks moved to the end are outside every range looked at).
TextSpan skipLeadingBlanks(TextSpan s) { return s.subspan(leadingBlanks(asView(s))); }

std::string_view range(TextSpan s, std::size_t first, std::size_t count) { return {s.data() + first, count}; }

void fillBlanks(TextSpan s) { std::fill(s.begin(), s.end(), ' '); }

// The rest is cut to the width of `value` with its leading blanks still in
// it, then left-adjusted.
void assignRest(TextSpan value, std::string_view rest) {
    rest = rest.substr(0, value.size());
    assignText(value, rest.substr(leadingBlanks(rest)));
}

std::int32_t low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

}  // namespace

int SPLITLINE(std::string_view line, TextSpan keyword, TextSpan value) {
    static std::array<char, kLocalLineLength> LOCALLINE;
    TextSpan local = copyIntoScratch(line, LOCALLINE);
    DETAB(local);
    local = skipLeadingBlanks(local);
    const std::size_t n = trimmedLength(asView(local));
    if (n == 0) return 0;

    const std::size_t sp = asView(local).substr(0, n).find(' ');
    if (local[0] == '"') {
        local[0] = ' ';
        const std::size_t q = asView(local).substr(0, n).find('"', 1);
        if (q != std::string_view::npos) {
            local[q] = ' ';
            assignText(keyword, range(local, 1, q - 1));
            if (q + 1 == n) {
                fillBlanks(value);
                return 1;
            }
            assignRest(value, range(local, q + 1, n - q - 1));
            return 2;
        }
        // An unclosed quote: the quote is now a leading blank of the first word.
    }
    if (sp == std::string_view::npos) {
        assignText(keyword, range(local, 0, n));
        fillBlanks(value);
        return 1;
    }
    assignText(keyword, range(local, 0, sp + 1));
    assignRest(value, range(local, sp + 1, n - sp - 1));
    return 2;
}

int splitKeywordLine(std::string_view line, TextSpan keyword, TextSpan value) {
    SPLITLINE(line, keyword, value);
    TOLOWERCASE(keyword);
    return static_cast<int>(trimmedLength(asView(keyword)));
}

HeaderLine classifyHeaderLine(TextSpan line, TextSpan keyword, TextSpan value, int& keyLen) {
    // A data row is told by its first character alone: the rest of a long row is never looked at.
    // Only the line up to its trimmed length can hold anything but blanks.
    const std::size_t first = trimmed(asView(line)).find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] != '#' && line[first] != ':') return HeaderLine::Data;
    DETAB(line);
    leftAdjust(line);
    if (first == std::string_view::npos) return HeaderLine::Blank;
    if (line[0] == '#') return HeaderLine::Comment;
    keyLen = splitKeywordLine(asView(line), keyword, value);
    return trimmed(asView(keyword)) == ":endheader" ? HeaderLine::EndHeader : HeaderLine::Keyword;
}

int COUNTWORDS(std::string_view line) {
    static std::array<char, kLocalLineLength> LOCALLINE;
    TextSpan local = copyIntoScratch(line, LOCALLINE);
    DETAB(local);
    int count = 0;
    bool inWord = false;
    for (char c : local) {
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

int EXTRACTFILENAMEROOT(std::string_view path, TextSpan root) {
    static std::array<char, kLocalValueLength> LOCALVALUE;
    TextSpan local = copyIntoScratch(path, LOCALVALUE);
    DESLASH(local);
    local = skipLeadingBlanks(local);
    const std::size_t n = trimmedLength(asView(local));
    if (n == 0) return 0;

    const std::size_t lastBlank = asView(local).substr(0, n).rfind(' ');
    if (lastBlank == std::string_view::npos) {
        assignText(root, range(local, 0, n));
    } else {
        assignText(root, range(local, lastBlank + 1, n - lastBlank - 1));
    }
    return 1;
}

namespace {

template <class Replace>
bool replaceInTrimmed(TextSpan line, Replace replace) {
    bool changed = false;
    const std::size_t n = trimmedLength(asView(line));
    for (std::size_t i = 0; i < n; ++i) changed = replace(line[i]) || changed;
    return changed;
}

}  // namespace

bool DETAB(TextSpan line) {
    return replaceInTrimmed(line, [](char& c) {
        if (c != '\t') return false;
        c = ' ';
        return true;
    });
}

bool DESLASH(TextSpan line) {
    return replaceInTrimmed(line, [](char& c) {
        if (c != '/' && c != '\x1c') return false;
        c = ' ';
        return true;
    });
}

bool TOLOWERCASE(TextSpan line) {
    return replaceInTrimmed(line, [](char& c) {
        if (c < 'A' || c > 'Z') return false;
        c = static_cast<char>(c + ('a' - 'A'));
        return true;
    });
}

bool ISNUMBER(std::string_view str) {
    for (char c : trimmed(str)) {
        const bool numeric = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
        if (!numeric) return false;
    }
    return true;
}

int JDATE(int year, int month, int day) {
    const std::int64_t y = year;
    const std::int64_t m = month;
    const std::int64_t d = day;
    const std::int64_t a = (m - 14) / 12;
    const std::int64_t jd = d - 32075 + 1461 * (y + 4800 + a) / 4 + 367 * (m - 2 - 12 * a) / 12 -
                            3 * ((y + 4900 + a) / 100) / 4;
    return low32(jd);
}

void GDATE(int julianDay, int& year, int& month, int& day) {
    std::int64_t l = static_cast<std::int64_t>(julianDay) + 68569;
    const std::int64_t n = 4 * l / 146097;
    l = l - (146097 * n + 3) / 4;
    const std::int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const std::int64_t j = 80 * l / 2447;
    day = low32(l - 2447 * j / 80);
    l = j / 11;
    month = low32(j + 2 - 12 * l);
    year = low32(100 * (n - 49) + i + l);
}

}  // namespace kestravo
