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
// must make with status 0 and the same values. As the converter's readers
// do, the read a bulk read stops at is made by the general read on both
// units, with the same outcome, and the bulk reads go on after it (perhaps
// leaving the next reads to the general read), up to 64 reads in all; both
// units must then stand at the same record.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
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

// The general read of one read list on both units: the same status and
// values. Returns whether it succeeded.
bool sameGeneralReads(FreeList onBulk, FreeList onGeneral, std::span<const float> bulkFloats,
                      std::span<const float> generalFloats, std::span<const int> bulkInts, std::span<const int> generalInts) {
    const int status = readFreeUnitStatus(kBulkUnit, onBulk);
    mustHold(status == readFreeUnitStatus(kGeneralUnit, onGeneral));
    for (std::size_t k = 0; k < bulkFloats.size(); ++k) mustHold(sameFloat(bulkFloats[k], generalFloats[k]));
    for (std::size_t k = 0; k < bulkInts.size(); ++k) mustHold(bulkInts[k] == generalInts[k]);
    return status == 0;
}

void compareRows() {
    std::vector<float> bulk(kReads * kRowValues);
    for (std::size_t done = 0; done < kReads; ++done) {
        const std::size_t got = readPlainRows(kBulkUnit, kReads - done, kRowValues, bulk.data(), kRowValues, 1);
        for (std::size_t r = 0; r < got; ++r) {
            float row[kRowValues];
            mustHold(readFreeUnitStatus(kGeneralUnit, {std::span<float>(row)}) == 0);
            for (std::size_t c = 0; c < kRowValues; ++c) mustHold(sameFloat(row[c], bulk[r * kRowValues + c]));
        }
        done += got;
        if (done == kReads) break;
        float onBulk[kRowValues] = {};
        float onGeneral[kRowValues] = {};
        const FreeItem bulkRow[] = {std::span<float>(onBulk)};
        const FreeItem generalRow[] = {std::span<float>(onGeneral)};
        if (!sameGeneralReads(bulkRow, generalRow, onBulk, onGeneral, {}, {})) break;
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

// The read list of the columns, column k read into ints[k] or floats[k].
std::vector<FreeItem> itemsOf(const std::vector<PlainColumn>& columns, int* ints, float* floats) {
    std::vector<FreeItem> items;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].integer)
            items.emplace_back(ints[k]);
        else
            items.emplace_back(floats[k]);
    }
    return items;
}

void compareRecords(std::vector<PlainColumn> columns, std::vector<std::int32_t>& ints, std::vector<float>& floats) {
    int generalInts[kMostColumns] = {};
    float generalFloats[kMostColumns] = {};
    const std::vector<FreeItem> items = itemsOf(columns, generalInts, generalFloats);
    int bulkInts[kMostColumns] = {};
    float bulkFloats[kMostColumns] = {};
    const std::vector<FreeItem> bulkItems = itemsOf(columns, bulkInts, bulkFloats);
    for (std::size_t done = 0; done < kReads; ++done) {
        const std::size_t got = readPlainRecords(kBulkUnit, columns, kReads - done);
        for (std::size_t r = 0; r < got; ++r) {
            mustHold(readFreeUnitStatus(kGeneralUnit, FreeList(items.data(), items.size())) == 0);
            for (std::size_t k = 0; k < columns.size(); ++k)
                mustHold(columns[k].integer ? generalInts[k] == ints[k * kReads + r]
                                            : sameFloat(generalFloats[k], floats[k * kReads + r]));
        }
        done += got;
        if (done == kReads) break;
        // The general reads keep the values of the reads before them where they read none.
        std::copy(std::begin(generalInts), std::end(generalInts), bulkInts);
        std::copy(std::begin(generalFloats), std::end(generalFloats), bulkFloats);
        if (!sameGeneralReads(FreeList(bulkItems.data(), bulkItems.size()), FreeList(items.data(), items.size()),
                              bulkFloats, generalFloats, bulkInts, generalInts))
            break;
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
