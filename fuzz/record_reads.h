// The bulk reads' fuzz targets (fuzz/bulk_records.cpp, fuzz/node_records.cpp)
// against the general read: the input after its first line, as a file, is
// read in bulk on one unit and read by read on another. Every read a bulk
// read makes, the general read must make with status 0 and the same values.
// As the converter's readers do, the read a bulk read stops at is made by
// the general read on both units, with the same outcome, and the bulk reads
// go on after it (perhaps leaving the next reads to the general read), up to
// 64 reads in all; both units must then stand at the same record.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/bulk_records.h"
#include "platform/free_input.h"

namespace kestravo::fuzz {

constexpr int kBulkUnit = 21;
constexpr int kGeneralUnit = 22;
constexpr std::size_t kReads = 64;
constexpr std::size_t kMostColumns = 8;

inline bool sameFloat(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

inline void mustHold(bool condition) {
    if (!condition) std::abort();
}

// The general read of one read list on both units: the same status and
// values. Returns whether it succeeded.
inline bool sameGeneralReads(FreeList onBulk, FreeList onGeneral, std::span<const float> bulkFloats,
                             std::span<const float> generalFloats, std::span<const int> bulkInts,
                             std::span<const int> generalInts) {
    const int status = readFreeUnitStatus(kBulkUnit, onBulk);
    mustHold(status == readFreeUnitStatus(kGeneralUnit, onGeneral));
    for (std::size_t k = 0; k < bulkFloats.size(); ++k) mustHold(sameFloat(bulkFloats[k], generalFloats[k]));
    for (std::size_t k = 0; k < bulkInts.size(); ++k) mustHold(bulkInts[k] == generalInts[k]);
    return status == 0;
}

// The read list of the columns, column k read into ints[k] or floats[k].
inline std::vector<FreeItem> itemsOf(std::span<const PlainColumn> columns, int* ints, float* floats) {
    std::vector<FreeItem> items;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].integer)
            items.emplace_back(ints[k]);
        else
            items.emplace_back(floats[k]);
    }
    return items;
}

// Reads of one value per column, `bulk(count)` making up to `count` of them
// in bulk on kBulkUnit into the columns' values (read r's value of column k
// at index r) and returning how many it made.
inline void compareRecords(std::span<const PlainColumn> columns, const std::function<std::size_t(std::size_t)>& bulk) {
    int generalInts[kMostColumns] = {};
    float generalFloats[kMostColumns] = {};
    const std::vector<FreeItem> items = itemsOf(columns, generalInts, generalFloats);
    int bulkInts[kMostColumns] = {};
    float bulkFloats[kMostColumns] = {};
    const std::vector<FreeItem> bulkItems = itemsOf(columns, bulkInts, bulkFloats);
    for (std::size_t done = 0; done < kReads; ++done) {
        const std::size_t got = bulk(kReads - done);
        for (std::size_t r = 0; r < got; ++r) {
            mustHold(readFreeUnitStatus(kGeneralUnit, FreeList(items.data(), items.size())) == 0);
            for (std::size_t k = 0; k < columns.size(); ++k)
                mustHold(columns[k].integer ? generalInts[k] == static_cast<const std::int32_t*>(columns[k].values)[r]
                                            : sameFloat(generalFloats[k], static_cast<const float*>(columns[k].values)[r]));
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

// `reads` on both units of a file holding `text`, then the same next record on both.
template <class Reads>
void compareOnFile(std::string_view text, Reads reads) {
    writeInput("values.txt", text);
    endsAsExpected([&] {
        openUnit(kBulkUnit, "values.txt", OpenStatus::Old);
        openUnit(kGeneralUnit, "values.txt", OpenStatus::Old);
        reads();
        std::string bulkNext, generalNext;
        const int bulkStatus = readRecordStatus(kBulkUnit, bulkNext);
        mustHold(bulkStatus == readRecordStatus(kGeneralUnit, generalNext) && bulkNext == generalNext);
    });
}

}  // namespace kestravo::fuzz
