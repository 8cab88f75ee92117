// fuzz-seeds: fuzz/seeds/node_records/* fuzz/seeds/bulk_records/*
// fuzz-options: -max_len=4096
//
// The node-file read of platform/node_records.cpp against the general read
// of a longitude, a latitude and a node number (see fuzz/record_reads.h).
// The first line of the input gives the nodes of a row of the node grid,
// 1 to 20000 (a line that gives none stands for 3); the values read must not
// depend on it.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/record_reads.h"
#include "platform/bulk_records.h"
#include "platform/node_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    fuzz::FreshRun run;
    std::string_view rest = fuzz::asText(data, size);
    const std::string_view line = fuzz::takeFirstLine(rest);
    std::size_t columns = 0;
    const auto parsed = std::from_chars(line.data(), line.data() + line.size(), columns);
    if (parsed.ec != std::errc() || columns == 0 || columns > 20000) columns = 3;
    std::vector<float> lon(fuzz::kReads), lat(fuzz::kReads);
    std::vector<std::int32_t> number(fuzz::kReads);
    const PlainColumn described[] = {{false, lon.data()}, {false, lat.data()}, {true, number.data()}};
    fuzz::compareOnFile(rest, [&] {
        fuzz::compareRecords(described, [&](std::size_t count) {
            return readNodeRecords(fuzz::kBulkUnit, columns, lon.data(), lat.data(), number.data(), count);
        });
    });
    return 0;
}
