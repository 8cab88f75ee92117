// The frames of every input file turned into frames of the output file.
#pragma once

namespace kestravo {

void frameLoop();

}  // namespace kestravo
