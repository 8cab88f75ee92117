#include "Utilities/pelorvantis/state.h"

#include <cstdlib>
#include <memory>

#include "platform/io_error.h"

namespace kestravo {

FixedGrid::FixedGrid()
    : data_(static_cast<float*>(std::calloc(static_cast<std::size_t>(kMaxShedRows * kMaxShedCols), sizeof(float)))) {
    if (!data_) throw IoError(IOERR_NO_MEMORY);
}

void FixedGrid::Free::operator()(float* p) const { std::free(p); }

namespace {
std::unique_ptr<PelorvantisState>& statePointer() {
    static std::unique_ptr<PelorvantisState> state = std::make_unique<PelorvantisState>();
    return state;
}
}  // namespace

PelorvantisState& pelorvantisState() { return *statePointer(); }

void resetPelorvantisState() { statePointer() = std::make_unique<PelorvantisState>(); }

}  // namespace kestravo
