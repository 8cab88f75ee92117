// The nodes of the input grid: their coordinates and numbers computed, then
// taken from the node file when it exists, or written to it when it does not.
#pragma once

namespace kestravo {

// Tests for the node file, opens "nodes.xyz" on unit 777 (created empty when
// missing, never written), then reads the node file, or computes the node
// grid and writes it. A node file named "nodes.xyz" that is empty counts as
// missing. A node the file's record leaves unchanged (a null
// value, a slash) keeps its computed value.
void settleNodes();

// The steps of settleNodes that tests reach on their own.
void computeNodeGrid();
void readNodeFile();
void writeNodeFile();

}  // namespace kestravo
