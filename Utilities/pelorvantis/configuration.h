// The configuration file on unit 99, item by item: the watershed file (loaded
// at once), the node file, the number of input files, the input and output
// r2c files, the number of gap-filling passes and the optional input grid.
#pragma once

#include <string_view>

#include "platform/file_opens.h"

namespace kestravo {

// A name the run opens, and the unit it opens it on: a look at the name
// that fails ends the run with the I/O error for that unit and name.
struct UnitName {
    std::string_view name;
    int unit;
};

// Reads every item, then closes unit 99.
void readConfiguration();

// The steps of readConfiguration that tests reach on their own.

// apcpFlag and tmpFlag from the output name in slot 200: the marker must
// stand right before a four-character extension, letter case counting.
void setOutputKind();

// Ends the run when the output name is the same file as the watershed, the
// node, the input or the configuration file, before anything is written over it.
void refuseOutputOverInput();

// Ends the run when the name in slot 200 (the output) or 90 (the node file)
// is the same file as one the run writes itself: the run log, the file of
// unit 51, "fort.98", the listings, and for the output also "nodes.xyz"; or
// the regular file or pipe the run's console goes to.
void refuseFileOfTheRun(int slotNumber);

// Ends the run when a listing's name is the regular file or pipe the run's console goes to.
void refuseListingOnConsole();

// Ends the run when the configuration file is the same file as the run log
// or the debug log, or when the console goes to either; called before
// either log is opened, so that nothing is written into such a file.
void refuseLogsOverInputOrConsole();

// Ends the run when the watershed file (slot 100), the input r2c file (slot
// 101), of those read so far, or the configuration file is the same file as
// one the run writes: the node file, the run log, the file of unit 51,
// "fort.98" or a listing.
void refuseInputWrittenByRun();

// Before the open of a file the run writes: the open of a FIFO waits until
// a reader opens it, and the console says so ("WHAT NAME is a FIFO: ...").
void sayWhenFifo(std::string_view what, std::string_view name);

// Opens the output on unit 200 holding its lock, before anything in it is
// cut; ends the run when another run holds it.
void holdOutput();

// Ends the run when the watershed grid exceeds VAL and VALLAST; the watershed
// reader makes this check before it allocates or reads any grid.
void refuseLargeWatershed();

// Ends the run when an edge of the watershed grid is no finite single-precision number.
void refuseWatershedOutOfRange();

// xlimit, ylimit and VALLAST from the watershed grid.
void setWatershedLimits();

// What stands at the name (see statusAt); a look that fails ends the run
// with the I/O error for the name's unit.
NameStatus lookAt(UnitName file);

// Two names are one file: the same path once resolved, or the same existing
// file (device and inode). Nothing at a name is no file; a look that fails
// ends the run (see lookAt).
bool sameFile(UnitName a, UnitName b);

}  // namespace kestravo
