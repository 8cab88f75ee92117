// Bulk reads for long runs of records that hold their values plainly: plain
// numbers (see platform/plain_decimal.h) separated by blanks or tabs with
// at most one comma among them (and, for records of one value per column,
// carriage returns). Each read takes one record, exactly as readFreeUnit
// (platform/free_input.h) takes it when its values are there, and the
// records are converted on every core. A bulk read stops before the first
// record that does not qualify (and at the end of the file), which the
// caller then reads with readFreeUnitStatus, so that every other case is
// left to the general read. A call that stops at its first record leaves
// the next calls on the unit to the general read, a few at first and more
// while the records go on not qualifying, so that such records cost about
// what their general read costs. No other read of the unit may run at the
// same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestravo {

// Up to `rows` reads of `cols` reals each, value c of read r stored in
// out[r * rowStep + c * colStep]. Returns the number of reads made; a read
// the bulk path does not make leaves its row as it was.
std::size_t readPlainRows(int unit, std::size_t rows, std::size_t cols, float* out, std::size_t rowStep,
                          std::size_t colStep);

// One value of each read: an integer or a real, read k's value stored in
// values[k] (an std::int32_t or a float).
struct PlainColumn {
    bool integer;
    void* values;
};

// Up to `count` reads of one value per column each, in the order of the
// columns. Returns the number of reads made; values[k] for k at or beyond it
// are undefined.
std::size_t readPlainRecords(int unit, std::span<const PlainColumn> columns, std::size_t count);

// The line feeds in [p, last).
std::size_t countLineFeeds(const char* p, const char* last);

// The engine under the bulk reads, for a reader of records of one layout
// (platform/node_records.h). The reader's calls, for a block of the unit's
// whole records from its position on:
// - prepare(done, n, parts) before the block's first n records are
//   converted, done being the reads made before the block and `parts` the
//   parts it is shared out in;
// - run(part, index, p, last, most) before each record, on every core: it
//   may take a run of records from p on (index counted in the block, at most
//   `most` records, none past `last`), moves p past those it takes and
//   returns their number (0 takes none);
// - take(part, index, begin, end) for a record that no run took, on every
//   core (begin to end its characters without the line end): false when the
//   record does not qualify, which ends the bulk read before it;
// - keep(done, taken) once it is known how many records of the block were taken.
// `part` is the block's part that holds the record, below the `parts` of
// the block's prepare: a part's calls run one after another on one thread.
class BulkRecordReader {
public:
    virtual void prepare(std::size_t done, std::size_t n, std::size_t parts) = 0;
    virtual std::size_t run(std::size_t part, std::size_t index, const char*& p, const char* last, std::size_t most) = 0;
    virtual bool take(std::size_t part, std::size_t index, const char* begin, const char* end) = 0;
    virtual void keep(std::size_t done, std::size_t taken) = 0;

protected:
    ~BulkRecordReader() = default;
};

// Up to `count` reads of one record each through `reader`, at most
// `perBlock` of them from one block. Returns the number of reads made: 0
// when the unit is no file on disk or the read is left to the general read.
std::size_t readBulkRecords(int unit, std::size_t count, std::size_t perBlock, BulkRecordReader& reader);

// The values of a record of one value per column from begin to end, as
// readPlainRecords takes it, value k stored in columns[k].values[at]; false
// when the record does not qualify (values then anything).
bool takePlainRecord(std::span<const PlainColumn> columns, std::size_t at, const char* begin, const char* end);

}  // namespace kestravo
