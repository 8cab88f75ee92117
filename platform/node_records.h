// The bulk read of a node file: records of a longitude, a latitude and a
// node number, one node a record in node order (row by row of the node
// grid), as the free-format writer writes them (platform/free_output.h).
// It is one of the bulk reads of platform/bulk_records.h and keeps their
// rules: each read takes one record exactly as readFreeUnit takes it for
// the read list (real, real, integer), the reads stop before the first
// record that does not qualify, which the caller then reads with the
// general read, and no other read of the unit may run at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestravo {

// Up to `count` node records, read k's values stored in longitudes[k],
// latitudes[k] and numbers[k]. `columns` is the number of nodes in a row of
// the node grid: a record laid out as the free-format writer lays it out
// whose longitude text is that of the record `columns` reads before, whose
// latitude text is that of the read before and whose number's text is that
// of the number before plus one, is taken without converting its texts
// again (rows of more than 16,384 nodes keep only the longitude text of the
// read before). The values stored are the same whatever `columns` says;
// records of any other layout, or of other texts, are converted. Returns the
// number of reads made; the arrays' entries at or beyond it are undefined.
std::size_t readNodeRecords(int unit, std::size_t columns, float* longitudes, float* latitudes, std::int32_t* numbers,
                            std::size_t count);

}  // namespace kestravo
