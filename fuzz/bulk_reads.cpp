// fuzz-seeds: fuzz/seeds/bulk_reads/* fuzz/seeds/free_format/*
// fuzz-options: -max_len=4096
//
// The bulk reads against the general read. The first line of the input
// names the read: "F" a row of 5 reals (readPlainRows), otherwise one
// column a character, i an integer and f a real (readPlainRecords), at most
// 8 of them; a line that names nothing else stands for "ffi", the columns of
// a node file. The later lines, as a file, are read in bulk on one unit and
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

void compareRecords(std::string_view names) {
    std::vector<std::int32_t> ints(kMostColumns * kReads);
    std::vector<float> floats(kMostColumns * kReads);
    std::vector<PlainColumn> columns;
    int generalInts[kMostColumns] = {};
    float generalFloats[kMostColumns] = {};
    std::vector<FreeItem> items;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const bool integer = names[k] == 'i';
        columns.push_back(integer ? PlainColumn{true, ints.data() + k * kReads}
                                  : PlainColumn{false, floats.data() + k * kReads});
        if (integer)
            items.emplace_back(generalInts[k]);
        else
            items.emplace_back(generalFloats[k]);
    }
    const std::size_t got = readPlainRecords(kBulkUnit, columns, kReads);
    for (std::size_t r = 0; r < got; ++r) {
        mustHold(readFreeUnitStatus(kGeneralUnit, FreeList(items.data(), items.size())) == 0);
        for (std::size_t k = 0; k < names.size(); ++k)
            mustHold(names[k] == 'i' ? generalInts[k] == ints[k * kReads + r]
                                     : sameFloat(generalFloats[k], floats[k * kReads + r]));
    }
}

}  // namespace
}  // namespace kestravo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    fuzz::FreshRun run;
    std::string_view rest = fuzz::asText(data, size);
    std::string_view names = fuzz::takeFirstLine(rest);
    if (names != "F" && (names.empty() || names.size() > kMostColumns || names.find_first_not_of("if") != names.npos))
        names = "ffi";
    fuzz::writeInput("values.txt", rest);
    fuzz::endsAsExpected([&] {
        openUnit(kBulkUnit, "values.txt", OpenStatus::Old);
        openUnit(kGeneralUnit, "values.txt", OpenStatus::Old);
        if (names == "F")
            compareRows();
        else
            compareRecords(names);
        std::string bulkNext, generalNext;
        const int bulkStatus = readRecordStatus(kBulkUnit, bulkNext);
        mustHold(bulkStatus == readRecordStatus(kGeneralUnit, generalNext) && bulkNext == generalNext);
    });
    return 0;
}
