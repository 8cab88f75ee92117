#include "Utilities/pelorvantis/frame_loop.h"

namespace kestravo {

// The input files are not read yet: the run goes from the listings to its end.
void frameLoop() {}

}  // namespace kestravo
