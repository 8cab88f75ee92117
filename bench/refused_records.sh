#!/usr/bin/env bash
# The converter on files whose records the bulk reads leave to the general
# read, against the same files written blank-separated, which they take:
# node files of 96,000 and 600,500 records "1,1,1" against "1 1 1" (all
# cores; no input file converted), and the example's 7 x 6 input grid with
# 10,000 hourly frames of comma-separated values against blank-separated ones
# (one core). Each pair of runs is interleaved; the ratio of the medians must
# be at most 1.5, and both forms must write the same files. Then the same
# files written with plus signs, which the bulk reads leave to the general
# read: the cost of each such read over the blank form, which must not grow
# with the file (a read of the larger node file at most 1.5 times one of the
# smaller, or of 50 ns).
#
#   bench/refused_records.sh [RUNS]   runs of each case (default 7)
#   PELORVANTIS=path/to/pelorvantis   another build of the converter
#
# Exit status: 0 when every ratio passes and the files agree, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build build --target pelorvantis whole_run_bench >/dev/null
root="$PWD"
exe="${PELORVANTIS:-$root/build/pelorvantis}"
launcher="$root/build/whole_run_bench"  # times a run: "--run-child DIR CONSOLE CPU EXE ARGS..."
runs="${1:-7}"
limit=1.5

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestravo_refused_XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# A working folder with the example's watershed and a configuration of the
# grid block given; `inputs` input files, the first of them series.r2c.
folder() {
    local dir="$scratch/$1" inputs=$2 cols=$3 rows=$4
    mkdir -p "$dir/debug"
    cp examples/example_shd.r2c "$dir/"
    printf '%s\n' example_shd.r2c nodes.txt "$inputs" series.r2c out_apcp.r2c 2 -80.3 46.9 "$cols" "$rows" 0.4 0.4 \
        >"$dir/run.cfg"
}

# `count` node records of three values `sign`1 between `sep`s.
nodeRecords() {
    awk -v n="$1" -v sep="$2" -v v="${3:-}1" 'BEGIN { for (k = 0; k < n; k++) print v sep v sep v }'
}

# The example's header and `frames` frames an hour apart, each value 8
# characters with 4 decimals after `sign`, the values of a row between `sep`s.
series() {
    sed -n '1,/:endHeader/p' examples/example_apcp_input.r2c
    awk -v frames="$1" -v sep="$2" -v sign="${3:-}" 'BEGIN {
        split("31 28 31 30 31 30 31 31 30 31 30 31", mdays, " ")
        y = 2026; m = 12; d = 1; h = 0
        for (f = 1; f <= frames; f++) {
            if (++h == 24) {
                h = 0
                md = mdays[m] + (m == 2 && y % 4 == 0)
                if (++d > md) { d = 1; if (++m > 12) { m = 1; y++ } }
            }
            printf ":Frame %d %d \"%04d/%02d/%02d %02d:00:00.000\"\n", f, f, y, m, d, h
            for (r = 0; r < 6; r++) {
                line = ""
                for (c = 0; c < 7; c++) line = line (c ? sep : "") sign sprintf("%.4f", 250 + f * 0.001 + (r * 7 + c) * 0.01)
                print line
            }
            print ":EndFrame"
        }
    }'
}

echo "Writing the files into $scratch..."
folder nodes96k 0 300 320
folder nodes600k 0 1201 500
folder r2c 1 7 6
nodeRecords 96000 ' ' >"$scratch/nodes96k/blank.txt"
nodeRecords 96000 ',' >"$scratch/nodes96k/comma.txt"
nodeRecords 600500 ' ' >"$scratch/nodes600k/blank.txt"
nodeRecords 600500 ',' >"$scratch/nodes600k/comma.txt"
nodeRecords 96000 ' ' + >"$scratch/nodes96k/plus.txt"
nodeRecords 600500 ' ' + >"$scratch/nodes600k/plus.txt"
series 10000 ' ' >"$scratch/r2c/blank.txt"
series 10000 ',' >"$scratch/r2c/comma.txt"
series 10000 ' ' + >"$scratch/r2c/plus.txt"

# One run in folder `dir` on `cpu` (-1: all cores) with the file `form` in
# place: its seconds; a digest of the files it wrote goes to DIR/FORM.digest.
runOnce() {
    local dir="$scratch/$1" form=$2 cpu=$3 target
    if [[ "$1" == r2c ]]; then target=series.r2c; else target=nodes.txt; fi
    cp "$dir/$form.txt" "$dir/$target"
    # The r2c folder's node file is written by its first run and read by the later ones.
    local result seconds status
    result="$("$launcher" --run-child "$dir" "$dir/console.txt" "$cpu" "$exe" run.cfg)"
    read -r seconds _ status <<<"$result"
    if [[ "$status" != 0 ]]; then
        echo "the run of $1 with $form records ended with status $status" >&2
        exit 1
    fi
    (cd "$dir" && for f in out_apcp.r2c flags.txt node_matchup.xyz node_sample.txt nodes.xyz; do
        if [[ -f "$f" ]]; then sed '/^:CreationDate/d' "$f" | md5sum | cut -c1-8; else echo none; fi
    done | tr '\n' ' ') >"$dir/$form.digest"
    echo "$seconds"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

failed=0
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs of each form, interleaved; median times:"
# Runs of folder `dir` on `cpu` with the blank form and form `other`,
# interleaved: sets `b` and `o` to the median seconds of each, `bFastest`
# and `oFastest` to the fastest, and `same`.
timePair() {
    local dir=$1 other=$2 cpu=$3 blank=() others=()
    runOnce "$dir" blank "$cpu" >/dev/null  # the node file of the r2c folder, and the caches
    for ((k = 0; k < runs; k++)); do
        blank+=("$(runOnce "$dir" blank "$cpu")")
        others+=("$(runOnce "$dir" "$other" "$cpu")")
    done
    b="$(printf '%s\n' "${blank[@]}" | median)"
    o="$(printf '%s\n' "${others[@]}" | median)"
    bFastest="$(printf '%s\n' "${blank[@]}" | sort -g | head -1)"
    oFastest="$(printf '%s\n' "${others[@]}" | sort -g | head -1)"
    same=same
    cmp -s "$scratch/$dir/blank.digest" "$scratch/$dir/$other.digest" || { same=DIFFERENT; failed=1; }
}
# `name`: the comma form against the blank one, whose ratio must be at most the limit.
compare() {
    local name=$1 ratio verdict
    timePair "$2" comma "$3"
    ratio="$(awk -v b="$b" -v c="$o" 'BEGIN { printf "%.2f", c / b }')"
    verdict=PASS
    awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r <= l) }' || { verdict=FAIL; failed=1; }
    printf '  %-48s blank %7.4f s  comma %7.4f s  ratio %5s  at most %s: %s; files %s\n' "$name" "$b" "$o" "$ratio" \
        "$limit" "$verdict" "$same"
}
# `name`: the form with plus signs, which the bulk reads leave to the general
# read, against the blank one: the cost of each of its `reads` reads, from
# the fastest runs, which the load of the machine moves least.
refused() {
    local name=$1 reads=$4
    timePair "$2" plus "$3"
    cost="$(awk -v b="$bFastest" -v p="$oFastest" -v n="$reads" 'BEGIN { printf "%.0f", (p - b) / n * 1e9 }')"
    printf '  %-48s blank %7.4f s  plus  %7.4f s  %5s ns more a read; files %s\n' "$name" "$b" "$o" "$cost" "$same"
}
compare "node file of 96,000 records, all cores" nodes96k -1
compare "node file of 600,500 records, all cores" nodes600k -1
compare "r2c input of 10,000 frames of 7 x 6, one core" r2c 0
echo "Records the bulk reads leave to the general read, +1 +1 +1 and rows of +250.0010:"
refused "node file of 96,000 records, all cores" nodes96k -1 96000
small=$cost
refused "node file of 600,500 records, all cores" nodes600k -1 600500
large=$cost
refused "r2c input of 10,000 frames of 7 x 6, one core" r2c 0 52704
verdict=PASS
awk -v s="$small" -v l="$large" -v m="$limit" 'BEGIN { exit !(l <= m * (s > 50 ? s : 50)) }' || { verdict=FAIL; failed=1; }
echo "  a read of the 600,500 records costs as one of the 96,000 ($large ns against $small, at most $limit times): $verdict"
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
