#!/usr/bin/env bash
# The converter on the default global grid under a limit of its address
# space (ulimit -v), run with 1, 8 and 16 threads: at every limit each
# thread count must give the same outcome (exit status, last console line,
# the files it writes) as the run without a limit, or fail alike.
#
#   bench/memory_limit.sh [LIMIT_MB...]   limits to try (default 200 250 300 350 400)
#   PELORVANTIS=path/to/pelorvantis      another build of the converter
#
# The thread count is set through the run's CPU set: a preloaded library
# (bench/preload/cpu_set.cpp) makes the affinity mask read as that many
# CPUs, so 16 threads start on a machine with fewer cores. Each limit is
# tried REPEATS times (default 3) for the first run (node file written) and
# the second (node file read); then the smallest limit at which both pass is
# searched in steps of 5 MB below the lowest limit that passed, and the peak
# resident memory of the unlimited runs is printed. Exit status: 0 when every
# thread count gave the same outcomes, 1 otherwise; 0 with "skipped" where
# no limit can be set.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! (ulimit -v 4194304) 2>/dev/null; then
    echo "skipped: the address space cannot be limited here (ulimit -v)"
    exit 0
fi
if [[ "$(ulimit -H -v)" != unlimited ]]; then
    echo "skipped: the address space is already limited to $(ulimit -H -v) kB"
    exit 0
fi

cmake --preset default >/dev/null
cmake --build build --target pelorvantis whole_run_bench cpu_set_preload >/dev/null
root="$PWD"
exe="${PELORVANTIS:-$root/build/pelorvantis}"  # another build of the converter to compare
launcher="$root/build/whole_run_bench"
preload="$root/build/libcpu_set_preload.so"
if [[ $# -gt 0 ]]; then limits=("$@"); else limits=(200 250 300 350 400); fi
repeats="${REPEATS:-3}"
threadCounts=(1 8 16)

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestravo_memory_limit_XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
echo "Writing the default-grid input into $scratch..."
"$launcher" --scratch="$scratch" --benchmark_filter='^$' >/dev/null 2>&1 || true
[[ -s "$scratch/bench_tmp_input.r2c" ]] || { echo "the input could not be written"; exit 1; }

# One run with `threads` threads under `limit` MB (0: none); prints its
# outcome: exit status, peak resident kB, last console line and a digest of
# the files written. `first` removes the node file before the run.
runOnce() {
    local threads=$1 limit=$2 which=$3
    cd "$scratch"
    rm -f bench_tmp.r2c flags.txt node_matchup.xyz node_sample.txt
    if [[ "$which" == first ]]; then rm -f bench_nodes.xyz; fi
    local result
    result="$(
        if [[ "$limit" -gt 0 ]]; then ulimit -v $((limit * 1024)); fi
        export LD_PRELOAD="$preload" BENCH_CPUS="$threads"
        "$launcher" --run-child "$scratch" "$scratch/console.txt" -1 "$exe" bench_tmp.cfg
    )" || result="0 0 -1"
    local status peak
    read -r _ peak status <<<"$result"
    local digest
    digest="$(
        for f in bench_tmp.r2c bench_nodes.xyz flags.txt node_matchup.xyz node_sample.txt; do
            if [[ -f "$f" ]]; then grep -v '^:CreationDate' "$f" | md5sum | cut -c1-8; else echo none; fi
        done | tr '\n' ' '
    )"
    echo "$status $peak $(tail -n 1 console.txt | tr -s ' ' | cut -c1-60)|$digest"
    cd "$root"
}

outcome() { cut -d' ' -f1,3- <<<"$1"; }  # all but the peak

declare -A reference peak
for which in first second; do
    reference[$which]="$(outcome "$(runOnce 1 0 "$which")")"
    # Every limit is compared with these: they must be normal ends.
    if [[ "${reference[$which]%% *}" != 0 ]]; then echo "the $which run without a limit fails: ${reference[$which]}"; exit 1; fi
    for t in "${threadCounts[@]}"; do
        r="$(runOnce "$t" 0 "$which")"
        peak[$t,$which]="$(cut -d' ' -f2 <<<"$r")"
        if [[ "$(outcome "$r")" != "${reference[$which]}" ]]; then echo "$t threads, no limit: $r"; exit 1; fi
    done
done
echo "Without a limit every thread count ends as: ${reference[first]%%|*} (first), ${reference[second]%%|*} (second)"

same=1
printf '\n%-10s' "limit MB"
for t in "${threadCounts[@]}"; do printf '%-24s' "$t threads (first/second)"; done
echo
lowestPassing=""
for limit in "${limits[@]}"; do
    printf '%-10s' "$limit"
    outcomes=()
    everyRunPassed=1
    for t in "${threadCounts[@]}"; do
        passed=(0 0)
        for ((k = 0; k < repeats; k++)); do
            for w in 0 1; do
                which=$(if [[ $w == 0 ]]; then echo first; else echo second; fi)
                o="$(outcome "$(runOnce "$t" "$limit" "$which")")"
                if [[ "$o" == "${reference[$which]}" ]]; then passed[w]=$((passed[w] + 1)); else everyRunPassed=0; fi
                outcomes+=("$which $o")
            done
        done
        printf '%-24s' "${passed[0]}/$repeats ${passed[1]}/$repeats passed"
    done
    echo
    if [[ $everyRunPassed == 1 ]] && [[ -z "$lowestPassing" || $limit -lt $lowestPassing ]]; then lowestPassing=$limit; fi
    # Every run at this limit, whatever its thread count, must have ended
    # as the other runs of its kind (first or second) did.
    distinct="$(printf '%s\n' "${outcomes[@]}" | sort -u | wc -l)"
    if [[ "$distinct" -gt 2 ]]; then
        same=0
        echo "  outcomes differ:"
        printf '%s\n' "${outcomes[@]}" | sort | uniq -c | sed 's/^/    /'
    fi
done

if [[ -n "$lowestPassing" ]]; then
    echo
    echo "Smallest limit at which the first and second run pass (steps of 5 MB below $lowestPassing MB):"
    for t in "${threadCounts[@]}"; do
        smallest=$lowestPassing
        for ((limit = lowestPassing - 5; limit > 0; limit -= 5)); do
            if [[ "$(outcome "$(runOnce "$t" "$limit" first)")" != "${reference[first]}" ||
                "$(outcome "$(runOnce "$t" "$limit" second)")" != "${reference[second]}" ]]; then break; fi
            smallest=$limit
        done
        echo "  $t threads: $smallest MB"
    done
fi

echo
echo "Peak resident memory without a limit (MB, first run / second run):"
for t in "${threadCounts[@]}"; do
    awk -v t="$t" -v a="${peak[$t,first]}" -v b="${peak[$t,second]}" 'BEGIN { printf "  %2d threads: %6.1f / %6.1f\n", t, a / 1024, b / 1024 }'
done
if [[ $same == 1 ]]; then
    echo "Every thread count gave the same outcome at every limit."
else
    echo "The outcome depends on the thread count."
    exit 1
fi
