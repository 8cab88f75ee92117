// fuzz-seeds: fuzz/seeds/bulk_reads/* fuzz/seeds/free_format/*
// fuzz-options: -max_len=4096
//
// The bulk reads against the general read. The first line of the input
// names the read: "F" a row of 5 reals (readPlainRows), otherwise one
// column a character, i an integer and f a real (readPlainRecords), at most
// 8 of them, each perhaps followed by a digit 1 to 9, its period; a line
// that names nothing else stands for "f3f1i1", the columns of a node file
// of three columns. The later lines, as a file, are read in bulk on one unit and
// read by read on another: every read the bulk read makes, the general read
// must make with status 0 and the same values, and both units must then
// stand at the same record.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/free_input.h"

namespace kestravo {
namespace {

constexpr int kBulkUnit = 21;
constexpr int kGeneralUnit = 22;
constexpr std::size_t kReads = 64;
constexpr std::size_t kRowValues = 5;
constexpr std::size_t kMostColumns = 8;

bool sameFloat(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

void mustHold(bool condition) {
    if (!condition) std::abort();
}

void compareRows() {
    std::vector<float> bulk(kReads * kRowValues);
    const std::size_t got = readPlainRows(kBulkUnit, kReads, kRowValues, bulk.data(), kRowValues, 1);
    for (std::size_t r = 0; r < got; ++r) {
        float row[kRowValues];
        mustHold(readFreeUnitStatus(kGeneralUnit, {std::span<float>(row)}) == 0);
        for (std::size_t c = 0; c < kRowValues; ++c) mustHold(sameFloat(row[c], bulk[r * kRowValues + c]));
    }
}

// The columns a line names, or none when it names none.
std::vector<PlainColumn> columnsNamed(std::string_view names, std::vector<std::int32_t>& ints, std::vector<float>& floats) {
    std::vector<PlainColumn> columns;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const char c = names[k];
        if (c >= '1' && c <= '9' && !columns.empty() && columns.back().period == 0) {
            columns.back().period = static_cast<std::size_t>(c - '0');
            continue;
        }
        if ((c != 'i' && c != 'f') || columns.size() == kMostColumns) return {};
        const std::size_t at = columns.size() * kReads;
        columns.push_back(c == 'i' ? PlainColumn{true, ints.data() + at} : PlainColumn{false, floats.data() + at});
    }
    return columns;
}

void compareRecords(std::vector<PlainColumn> columns, std::vector<std::int32_t>& ints, std::vector<float>& floats) {
    int generalInts[kMostColumns] = {};
    float generalFloats[kMostColumns] = {};
    std::vector<FreeItem> items;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].integer)
            items.emplace_back(generalInts[k]);
        else
            items.emplace_back(generalFloats[k]);
    }
    const std::size_t got = readPlainRecords(kBulkUnit, columns, kReads);
    for (std::size_t r = 0; r < got; ++r) {
        mustHold(readFreeUnitStatus(kGeneralUnit, FreeList(items.data(), items.size())) == 0);
        for (std::size_t k = 0; k < columns.size(); ++k)
            mustHold(columns[k].integer ? generalInts[k] == ints[k * kReads + r]
                                        : sameFloat(generalFloats[k], floats[k * kReads + r]));
    }
}

}  // namespace
}  // namespace kestravo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    fuzz::FreshRun run;
    std::string_view rest = fuzz::asText(data, size);
    const std::string_view names = fuzz::takeFirstLine(rest);
    std::vector<std::int32_t> ints(kMostColumns * kReads);
    std::vector<float> floats(kMostColumns * kReads);
    std::vector<PlainColumn> columns = columnsNamed(names, ints, floats);
    if (names != "F" && columns.empty()) columns = columnsNamed("f3f1i1", ints, floats);
    fuzz::writeInput("values.txt", rest);
    fuzz::endsAsExpected([&] {
        openUnit(kBulkUnit, "values.txt", OpenStatus::Old);
        openUnit(kGeneralUnit, "values.txt", OpenStatus::Old);
        if (names == "F")
            compareRows();
        else
            compareRecords(columns, ints, floats);
        std::string bulkNext, generalNext;
        const int bulkStatus = readRecordStatus(kBulkUnit, bulkNext);
        mustHold(bulkStatus == readRecordStatus(kGeneralUnit, generalNext) && bulkNext == generalNext);
    });
    return 0;
}
