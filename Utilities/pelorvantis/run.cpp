/*
 * Drives one run through its steps in order, each step working on the state that the steps before
 * it left.
 */
#include "Utilities/pelorvantis/run.h"

#include "Utilities/pelorvantis/configuration.h"
#include "Utilities/pelorvantis/end_of_run.h"
#include "Utilities/pelorvantis/frame_loop.h"
#include "Utilities/pelorvantis/input_grid.h"
#include "Utilities/pelorvantis/node_file.h"
#include "Utilities/pelorvantis/node_matching.h"
#include "Utilities/pelorvantis/start_up.h"

namespace kestravo {

void runPelorvantis() {
    startUp();
    readConfiguration();
    chooseInputGrid();
    settleNodes();
    matchNodes();
    // Follows matchNodes, because it reads the list of matched nodes that matchNodes builds.
    refuseGridMissingWatershed();
    frameLoop();
    endOfRun();
}

}  // namespace kestravo
