// fuzz-seeds: tests/fixtures/shed/*.r2c ../shared/external/*.r2c fuzz/seeds/read_shed_ef/*
// fuzz-options: -max_len=16384
//
// A whole watershed file through READ_SHED_EF, with the switches of
// fuzz/read_shed_ef_input.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/read_shed_ef_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    fuzz::FreshRun run;
    fuzz::readWatershedInput(fuzz::asText(data, size));
    resetArea();
    resetShedReader();
    return 0;
}
