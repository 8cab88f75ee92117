// Which watershed cell each node of the input grid falls in, once per run,
// with the listings "node_sample.txt" (its heading), "node_matchup.xyz" and
// "flags.txt".
#pragma once

namespace kestravo {

// Clears the per-cell tables, opens the two listings with their headings,
// matches every node and writes "flags.txt".
void matchNodes();

// Ends the run when input files are to be converted and no node fell inside
// the watershed grid: every output value would be a fill value.
void refuseGridMissingWatershed();

// "flags.txt": the cells that receive nodes, northern row first.
void writeFlags();

}  // namespace kestravo
