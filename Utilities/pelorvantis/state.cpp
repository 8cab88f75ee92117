/*
 * Keeps the run's one state, built on first use and replaced whole on reset, and gives each fixed
 * grid a zero-filled block of one fixed size.
 */
#include "Utilities/pelorvantis/state.h"

#include <cstddef>
#include <memory>

#include "platform/buffers.h"
#include "platform/io_error.h"

namespace kestravo {

namespace {
constexpr std::size_t kFixedGridBytes = static_cast<std::size_t>(kMaxShedRows * kMaxShedCols) * sizeof(float);
}  // namespace

// Written in the columns of the watershed extent, which come first.
FixedGrid::FixedGrid() : data_(static_cast<float*>(obtainFilledBlock(kFixedGridBytes))) {
    // A block that cannot be had is thrown as an out-of-memory error.
    if (!data_) throw IoError(IOERR_NO_MEMORY);
}

void FixedGrid::Free::operator()(float* p) const { releaseFilledBlock(p, kFixedGridBytes); }

namespace {
std::unique_ptr<PelorvantisState>& statePointer() {
    static std::unique_ptr<PelorvantisState> state = std::make_unique<PelorvantisState>();
    return state;
}
}  // namespace

PelorvantisState& pelorvantisState() { return *statePointer(); }

// References taken from pelorvantisState before a reset point into the destroyed state.
void resetPelorvantisState() { statePointer() = std::make_unique<PelorvantisState>(); }

}  // namespace kestravo
