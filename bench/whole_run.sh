#!/bin/sh
# Builds the converter and the whole-run benchmark, then runs it: the first
# and second run of the program on the default global grid against a bare
# from_chars parse and an fread of the same input, the ratios and the peak
# resident memory. Arguments go to the benchmark (e.g. --benchmark_filter=Run).
set -e
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build build --target whole_run_bench pelorvantis
exec build/whole_run_bench "$@"
