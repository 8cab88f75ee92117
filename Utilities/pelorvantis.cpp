// The converter: a global model's r2c forecast onto one watershed's grid.
#include "Utilities/pelorvantis/run.h"
#include "platform/program.h"

int main(int argc, char** argv) { return kestravo::runProgram(argc, argv, kestravo::runPelorvantis); }
