#include "Utilities/pelorvantis/input_grid.h"

#include <algorithm>

#include "Utilities/pelorvantis/console_lines.h"
#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "platform/io_error.h"

namespace kestravo {

void chooseInputGrid() {
    PelorvantisState& s = pelorvantisState();
    AreaKestravo& a = area();
    if (s.XCOUNTR == 0 && s.YCOUNTR == 0) {
        s.XCOUNTR = kDefaultGlobalCols;
        s.YCOUNTR = kDefaultGlobalRows;
    } else {
        s.defaultGlobalGrid = false;
    }
    s.maxRows = std::max<std::int64_t>(a.ycount, s.YCOUNTR);
    s.maxCols = std::max<std::int64_t>(a.xcount, s.XCOUNTR);

    const std::int64_t r = s.maxRows;
    const std::int64_t c = s.maxCols;
    // In the order of the table; the first that cannot be had ends the run.
    // All are taken as filled: the grids over the input grid are written
    // whole, those over the watershed grid in their first columns.
    const bool allocated = s.NODEFLGR.allocateFilled(r, c) == 0 && s.NODEFLG.allocateFilled(r, c) == 0 &&
                           s.FILLFLG.allocateFilled(r, c) == 0 && s.NODE.allocateFilled(r, c) == 0 &&
                           s.LONG.allocateFilled(r, c) == 0 && s.LATI.allocateFilled(r, c) == 0 &&
                           s.II.allocateFilled(r, c) == 0 && s.JJ.allocateFilled(r, c) == 0 &&
                           s.BINCOUNT.allocateFilled(r, c) == 0 && a.OUTARRAY.allocateFilled(r, c) == 0;
    if (!allocated) {
        sayText("Error with allocation of working grids in pelorvantis");
        stopRun("Program aborted in pelorvantis @ working grids");
    }
}

}  // namespace kestravo
