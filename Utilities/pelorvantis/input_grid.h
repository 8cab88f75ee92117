// The input grid of the run, the default global grid or the configured one,
// and the working grids sized for both it and the watershed grid.
#pragma once

namespace kestravo {

// Settles the input grid, maxRows and maxCols, and allocates the ten working grids.
void chooseInputGrid();

}  // namespace kestravo
