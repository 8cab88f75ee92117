// Test support: reads a header line by line the way the system's header
// readers do (tabs to blanks, left-adjusted, blank and "#" lines skipped,
// keyword lines split and lower-cased, ":endheader" ends it, any other line
// too) and hands every keyword line to `parse`.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/EF_ParseUtilities.h"
#include "platform/fixed_text.h"
#include "platform/units.h"

namespace kestravo::test {

// `parse` gets the keyword, its trimmed length and the rest of the line; it
// returns false to end the read. Returns true when ":endheader" was reached.
inline bool readHeaderLines(const std::string& path,
                            const std::function<bool(std::string_view keyword, int keyLen, TextSpan value)>& parse) {
    constexpr int unit = 77;
    static FixedText<4096> line;
    static FixedText<128> keyword;
    static FixedText<4096> value;
    openUnit(unit, path, OpenStatus::Old);
    bool reachedEnd = false;
    while (readLineStatus(unit, line) == 0) {
        int keyLen = 0;
        const HeaderLine kind = classifyHeaderLine(line, keyword, value, keyLen);
        if (kind == HeaderLine::Blank || kind == HeaderLine::Comment) continue;
        if (kind == HeaderLine::Data) break;
        if (kind == HeaderLine::EndHeader) {
            reachedEnd = true;
            break;
        }
        if (!parse(keyword.view(), keyLen, value)) break;
    }
    closeUnit(unit);
    return reachedEnd;
}

}  // namespace kestravo::test
