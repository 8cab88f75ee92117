#include "Utilities/pelorvantis/state.h"

#include <memory>

namespace kestravo {

namespace {
std::unique_ptr<PelorvantisState>& statePointer() {
    static std::unique_ptr<PelorvantisState> state = std::make_unique<PelorvantisState>();
    return state;
}
}  // namespace

PelorvantisState& pelorvantisState() { return *statePointer(); }

void resetPelorvantisState() { statePointer() = std::make_unique<PelorvantisState>(); }

}  // namespace kestravo
