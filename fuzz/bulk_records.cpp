// fuzz-seeds: fuzz/seeds/bulk_records/* fuzz/seeds/node_records/* fuzz/seeds/free_input/*
// fuzz-options: -max_len=4096
//
// The bulk reads of platform/bulk_records.cpp against the general read (see
// fuzz/record_reads.h). The first line of the input names the read: "F" a
// row of 5 reals (readPlainRows), otherwise one column a character, i an
// integer and f a real (readPlainRecords), at most 8 of them; a line that
// names nothing else stands for "ffi", the columns of a node file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz/record_reads.h"
#include "platform/bulk_records.h"
#include "platform/free_input.h"

namespace kestravo {
namespace {

using namespace fuzz;

constexpr std::size_t kRowValues = 5;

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
    for (const char c : names) {
        if ((c != 'i' && c != 'f') || columns.size() == kMostColumns) return {};
        const std::size_t at = columns.size() * kReads;
        columns.push_back(c == 'i' ? PlainColumn{true, ints.data() + at} : PlainColumn{false, floats.data() + at});
    }
    return columns;
}

}  // namespace
}  // namespace kestravo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    fuzz::FreshRun run;
    std::string_view rest = fuzz::asText(data, size);
    const std::string_view names = fuzz::takeFirstLine(rest);
    std::vector<std::int32_t> ints(fuzz::kMostColumns * fuzz::kReads);
    std::vector<float> floats(fuzz::kMostColumns * fuzz::kReads);
    std::vector<PlainColumn> columns = columnsNamed(names, ints, floats);
    if (names != "F" && columns.empty()) columns = columnsNamed("ffi", ints, floats);
    fuzz::compareOnFile(rest, [&] {
        if (names == "F")
            compareRows();
        else
            fuzz::compareRecords(columns, [&](std::size_t count) { return readPlainRecords(fuzz::kBulkUnit, columns, count); });
    });
    return 0;
}
