// fuzz-seeds: examples/*.cfg fuzz/seeds/configuration/*
// fuzz-options: -max_len=4096
//
// A whole configuration file through the converter's start-up and
// configuration phases, the way a run reads "run.cfg". The working folder
// holds a small watershed "shd.r2c" for the first item to name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "Utilities/pelorvantis/configuration.h"
#include "Utilities/pelorvantis/start_up.h"
#include "Utilities/pelorvantis/state.h"
#include "common/area_kestravo.h"
#include "common/read_shed_ef.h"
#include "fuzz/fuzz_support.h"
#include "platform/console.h"

namespace {

constexpr std::string_view kWatershed =
    ":FileType r2c  ASCII  EnSim 1.0\n:Projection LatLong\n:TotalNumOfGrids 4\n:NumGridsInBasin 4\n"
    ":DebugGridNo 1\n:AttributeName 1 Rank\n:xCount 2\n:yCount 2\n:xOrigin -76.0\n:yOrigin 44.0\n"
    ":xDelta 0.5\n:yDelta 0.5\n:endHeader\n1 2\n3 4\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char program[] = "pelorvantis";
    static char config[] = "run.cfg";
    static char* argv[] = {program, config, nullptr};
    kestravo::setCommandLine(2, argv);
    kestravo::fuzz::writeInput("shd.r2c", kWatershed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestravo;
    fuzz::FreshRun run;
    resetArea();
    resetShedReader();
    resetPelorvantisState();
    // Each input starts without the default files of earlier inputs.
    std::remove("fort.51");
    fuzz::writeInput("run.cfg", fuzz::asText(data, size));
    fuzz::endsAsExpected([] {
        startUp();
        readConfiguration();
    });
    return 0;
}
