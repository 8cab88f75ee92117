/*
 * Keeps the one shared area for the run, built on first use, and reads file-name slots, giving
 * blanks for any slot that does not exist.
 */
#include "common/area_kestravo.h"

namespace kestravo {

AreaKestravo& area() {
    static AreaKestravo instance;
    return instance;
}

// Assigning a default-built instance puts every value back to 0 or blank and leaves every array
// unallocated.
void resetArea() { area() = AreaKestravo{}; }

std::string_view flnSlot(int flnNum) {
    static const FixedText<256> blankSlot;
    const auto& fln = area().FLN;
    // Valid slots run from 1 to FLN's size; an unallocated table or any number outside that range
    // returns the static blank text.
    if (!fln.allocated() || flnNum < 1 || flnNum > fln.size()) return blankSlot.view();
    return fln(flnNum).view();
}

}  // namespace kestravo
