#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and the address and
# undefined-behaviour sanitizers in a build folder of their own, replays the
# reproducers of earlier findings and fuzzes each target for a given time.
#
#   fuzz/run.sh [SECONDS] [TARGET...]   SECONDS per target (default 60); all targets by default
#   fuzz/run.sh --check                 exit 0 when clang++ and libFuzzer work here
#
# A target is a file fuzz/NAME.cpp; its comment lines "// fuzz-seeds: GLOB..."
# (relative to the project folder) name its seed files and "// fuzz-options:
# ..." adds libFuzzer options. Reproducers live in tests/fixtures/fuzz/NAME/.
# The corpus grows in BUILD/corpus/NAME; the findings of the last run are in
# BUILD/findings/NAME.
#
# Environment: FUZZ_CXX (clang++), FUZZ_BUILD_DIR (build-fuzz), FUZZ_RSS_LIMIT_MB
# (2048), FUZZ_MAX_ALLOCATION_MB (256: larger single allocations are refused,
# as a system short of memory refuses them; libFuzzer itself needs some 32),
# FUZZ_TIMEOUT (25 seconds an input), FUZZ_PARALLEL (1: all targets at once).
# Exit status: 0 without findings, 1 with findings, 2 when nothing could be built.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cxx="${FUZZ_CXX:-clang++}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
rssLimit="${FUZZ_RSS_LIMIT_MB:-2048}"
maxAllocation="${FUZZ_MAX_ALLOCATION_MB:-256}"
timeout="${FUZZ_TIMEOUT:-25}"

libfuzzerWorks() {
    command -v "$cxx" >/dev/null 2>&1 || return 1
    local dir
    dir="$(mktemp -d)" || return 1
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$dir/t.cpp"
    "$cxx" -fsanitize=fuzzer,address,undefined "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1 &&
        "$dir/t" -runs=1 >/dev/null 2>&1
    local ok=$?
    rm -rf "$dir"
    return $ok
}

if [[ "${1:-}" == "--check" ]]; then
    libfuzzerWorks
    exit $?
fi

seconds="${1:-60}"
[[ $# -gt 0 ]] && shift
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: fuzz/run.sh [SECONDS] [TARGET...] | --check" >&2
    exit 2
fi
if ! libfuzzerWorks; then
    echo "fuzz: $cxx with libFuzzer does not work on this machine" >&2
    exit 2
fi

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    for src in "$root"/fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
mkdir -p "$build"
if ! cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPELORVANTIS_FUZZ=ON -DPELORVANTIS_TESTS=OFF -DPELORVANTIS_BENCHMARKS=OFF >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    exit 2
fi
if ! cmake --build "$build" --target "${targets[@]/#/fuzz_}" >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    exit 2
fi

# The keywords of the dictionary, and every keyword literal of the sources.
dict="$build/keywords.dict"
cp "$root/fuzz/keywords.dict" "$dict"
grep -rhoE '"(:[a-z0-9_]+)"' "$root"/common "$root"/Utilities 2>/dev/null | sort -u | while read -r word; do
    grep -qxF "$word" "$dict" || echo "$word" >>"$dict"
done

export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=$maxAllocation:quarantine_size_mb=32:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

# Fuzzes one target; its summary line goes to BUILD/logs/NAME.summary, and a
# finding makes the status 1.
fuzzTarget() {
    local name="$1"
    local src="$root/fuzz/$name.cpp"
    local exe="$build/fuzz_$name"
    local work="$build/work/$name"
    local seeds="$build/seeds/$name"
    local corpus="$build/corpus/$name"
    local out="$build/findings/$name"
    local log="$build/logs/$name.log"
    local summary="$build/logs/$name.summary"
    rm -rf "$seeds" "$work" "$out"
    mkdir -p "$seeds" "$work" "$corpus" "$out" "$(dirname "$log")"

    local globs options
    read -r -a globs <<<"$(sed -n 's|^// fuzz-seeds:||p' "$src" | tr '\n' ' ')"
    read -r -a options <<<"$(sed -n 's|^// fuzz-options:||p' "$src" | tr '\n' ' ')"
    (
        cd "$root" || exit
        shopt -s nullglob
        for g in "${globs[@]}"; do
            for f in $g; do [[ -f "$f" ]] && cp "$f" "$seeds/$(echo "$f" | tr '/' '_')"; done
        done
    )

    # Every reproducer of an earlier finding must end as an input should.
    local failed=0
    local replays=("$root/tests/fixtures/fuzz/$name"/*)
    if [[ -e "${replays[0]}" ]]; then
        if ! (cd "$work" && "$exe" -rss_limit_mb="$rssLimit" -timeout="$timeout" "${replays[@]}") >"$log.replay" 2>&1; then
            echo "$name: a reproducer of tests/fixtures/fuzz/$name fails again (log $log.replay)" >"$summary"
            failed=1
        fi
    fi

    (cd "$work" && "$exe" -max_total_time="$seconds" -rss_limit_mb="$rssLimit" -timeout="$timeout" \
        -dict="$dict" -artifact_prefix="$out/" -print_final_stats=1 "${options[@]}" "$corpus" "$seeds") >"$log" 2>&1
    local status=$?
    local executions coverage found
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
    found=$(find "$out" -type f | wc -l)
    if [[ $status -ne 0 || $found -gt 0 ]]; then
        echo "$name: FINDING (status $status, $found files in $out, log $log)" >>"$summary"
        return 1
    fi
    [[ $failed -eq 0 ]] && echo "$name: ${executions:-0} executions, ${coverage:-no coverage}, corpus $(find "$corpus" -type f | wc -l)" >"$summary"
    return $failed
}

rm -f "$build"/logs/*.summary
findings=0
if [[ "${FUZZ_PARALLEL:-0}" == 1 ]]; then
    pids=()
    for name in "${targets[@]}"; do
        fuzzTarget "$name" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || findings=$((findings + 1)); done
else
    for name in "${targets[@]}"; do fuzzTarget "$name" || findings=$((findings + 1)); done
fi

for name in "${targets[@]}"; do sed 's/^/fuzz: /' "$build/logs/$name.summary"; done
[[ $findings -eq 0 ]]
