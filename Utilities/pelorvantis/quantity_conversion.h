// The binned and gap-filled cell values turned into the output frame:
// amounts per frame in a precipitation run, degrees Celsius in a temperature
// run whose frame holds kelvin, the values as they stand otherwise.
#pragma once

namespace kestravo {

void convertFrame();

}  // namespace kestravo
