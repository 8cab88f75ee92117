#!/bin/sh
# Builds the converter and the whole-run benchmark, then runs it: the first
# and second run of the program on the default global grid, on one core and
# on all cores, each between two bare from_chars parses of the same frames on
# the same core; the node-file read on one core against a from_chars parse of
# its text; the phases against their floors; the targets with pass or fail,
# the peak resident memory and whether the outputs agree. Arguments go to the
# benchmark: --runs=N repetitions of the whole runs (5), --scratch=DIR to keep
# the files, --benchmark_filter=REGEX for the phases (NONE for none).
set -e
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build build --target whole_run_bench pelorvantis
exec build/whole_run_bench "$@"
