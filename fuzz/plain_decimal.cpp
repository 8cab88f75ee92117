// fuzz-seeds: fuzz/seeds/plain_decimal/*
// fuzz-options: -max_len=4096
//
// The quick readers of plain numbers against the plain reads they stand in
// for. The first byte of the input gives a count of fields (1 to 64), the
// rest is a row: a row of fixed-width fields that parseFixedWidthReals takes
// must give what parsePlainReals gives for it, bit for bit; every window of
// the row as wide as a field of the free-format writer must give, through
// parseFreeRealField and parseFreeIntegerField, exactly what its one word
// gives through parsePlainReal and parsePlainInteger, or be declined by both.
// A difference is a finding.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/free_output.h"
#include "platform/plain_decimal.h"

namespace kestravo {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A field that begins with a blank and holds one word, taken whole by `parse`.
template <class T, class Parse>
bool oneWord(std::string_view field, T& out, Parse parse) {
    if (field.empty() || field[0] != ' ') return false;
    std::size_t s = 0;
    while (s < field.size() && isBlank(field[s])) ++s;
    if (s == field.size()) return false;
    std::size_t e = s;
    while (e < field.size() && !isBlank(field[e])) ++e;
    for (std::size_t k = e; k < field.size(); ++k)
        if (!isBlank(field[k])) return false;
    return parse(field.data() + s, field.data() + e, out) == field.data() + e;
}

void require(bool holds) {
    if (!holds) std::abort();
}

void checkRow(std::string_view row, std::size_t count) {
    std::vector<float> fixed(count, -7.0f);
    if (!parseFixedWidthReals(row, fixed.data(), count)) return;
    std::vector<float> plain(count, -7.0f);
    std::size_t used = 0;
    require(parsePlainReals(row, plain.data(), 1, count, used) == count);
    for (std::size_t k = 0; k < count; ++k) require(std::bit_cast<std::uint32_t>(fixed[k]) == std::bit_cast<std::uint32_t>(plain[k]));
}

void checkFields(std::string_view row) {
    for (std::size_t at = 0; at + kFreeRealWidth <= row.size(); ++at) {
        const std::string_view field = row.substr(at, kFreeRealWidth);
        float quick = 0.0f;
        float word = 0.0f;
        const bool taken = parseFreeRealField(field.data(), quick);
        require(taken == oneWord(field, word, parsePlainReal));
        if (taken) require(std::bit_cast<std::uint32_t>(quick) == std::bit_cast<std::uint32_t>(word));
    }
    for (std::size_t at = 0; at + kFreeIntegerWidth <= row.size(); ++at) {
        const std::string_view field = row.substr(at, kFreeIntegerWidth);
        std::int32_t quick = 0;
        std::int32_t word = 0;
        const bool taken = parseFreeIntegerField(field.data(), quick);
        require(taken == oneWord(field, word, parsePlainInteger));
        if (taken) require(quick == word);
    }
}

}  // namespace
}  // namespace kestravo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    if (size == 0) return 0;
    const std::size_t count = 1 + data[0] % 64;
    const std::string_view row = fuzz::asText(data + 1, size - 1);
    checkRow(row, count);
    checkFields(row);
    return 0;
}
