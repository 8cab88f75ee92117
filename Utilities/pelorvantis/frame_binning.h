// A delivered input frame gathered into the watershed cells: VAL holds the
// mean node value of every cell with nodes and 0.0 elsewhere, the two sample
// nodes are traced into "node_sample.txt".
#pragma once

namespace kestravo {

void binFrame();

}  // namespace kestravo
