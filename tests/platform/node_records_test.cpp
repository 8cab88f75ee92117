#include "platform/node_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "bulk_record_files.h"
#include "test_support.h"

namespace kestravo {
namespace {

using namespace test;

// Node records read by readNodeRecords against the general read: with the
// grid's columns, in calls of 4096 reads and in calls that end within a row
// and in every column; with rows of a length the records do not have; and
// with rows too long for their longitude texts to be kept. The columns given
// must never change what is read.
class NodeRecords : public testing::TestWithParam<BulkCase> {};

TEST_P(NodeRecords, ReadAsTheGeneralReadReadsThem) {
    test::WorkDir wd;
    test::writeFile("nodes.txt", fileOf(GetParam(), kRecords));
    const RecordsOutcome general = readRecords(nullptr);
    for (const auto& [columns, chunk] : {std::pair{kGridCols, 4096}, std::pair{kGridCols, 1000}, std::pair{kGridCols, 113},
                                         std::pair{kGridCols + 1, 4096}, std::pair{1, 4096}, std::pair{20000, 4096}}) {
        SCOPED_TRACE(testing::Message() << "rows of " << columns << " nodes, calls of " << chunk << " reads");
        const RecordsOutcome bulk = readRecords(
            [columns = columns](int unit, float* lon, float* lat, std::int32_t* node, std::size_t count) {
                return readNodeRecords(unit, static_cast<std::size_t>(columns), lon, lat, node, count);
            },
            static_cast<std::size_t>(chunk));
        expectSameRecords(bulk, general);
    }
}

INSTANTIATE_TEST_SUITE_P(NodeRecords, NodeRecords, testing::ValuesIn(kRecordCases),
                         [](const testing::TestParamInfo<BulkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestravo
