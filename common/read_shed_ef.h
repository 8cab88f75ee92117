// The watershed-file reader: loads the watershed r2c file named in FLN,
// publishes the watershed grid description and counts in area(), builds the
// per-grid tables from the attribute grids, validates them and allocates the
// full model's work arrays. Every failure it detects prints its explanation
// and stops the run, so a return means that the grid description is set.
#pragma once

#include <functional>

#include "common/EF_Module/records.h"

namespace kestravo {

// Reads the file named in FLN(flnNum) on unit `unitNum` and closes the unit
// again before it returns. The caller has allocated FLN and opened the debug
// log on unit 51. With callerMode "snw" or "moist" it returns right after the
// attribute grids are loaded, the file still open.
void READ_SHED_EF(int unitNum, int flnNum);

// The same read with the caller's check of the grid description (the counts,
// origins and spacings in area()), made once the header is read and before
// any grid is allocated or read, so that a caller that cannot take a grid
// refuses it there, whatever size it announces: the check stops the run.
// An empty check is none.
void READ_SHED_EF(int unitNum, int flnNum, const std::function<void()>& gridCheck);

// The reader's own header record: what the last call parsed (the attribute
// grids are released again by a complete call).
const ShedParam& shedReaderHeader();

// Back to the state of a fresh run: header record, work grid, first-call
// marker and the once-per-run warning (tests; pair it with resetArea()).
void resetShedReader();

}  // namespace kestravo
