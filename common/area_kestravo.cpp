#include "common/area_kestravo.h"

namespace kestravo {

AreaKestravo& area() {
    static AreaKestravo instance;
    return instance;
}

void resetArea() { area() = AreaKestravo{}; }

}  // namespace kestravo
