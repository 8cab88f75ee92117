#!/usr/bin/env bash
# The converter on configured input grids too small to gain much from the
# cores, run on one core and on all cores: a run on all cores must take no
# longer than on one, and use at most 1.5 times its CPU time (what a batch
# scheduler charges).
#
#   bench/core_scaling.sh [CASE...]   cases to run (default: all of them)
#   RUNS=N                            timed runs of each case on each core count (default 7)
#   SCRATCH=DIR                       keep the inputs in DIR (made anew when missing)
#   PELORVANTIS=path/to/pelorvantis   another build of the converter
#   TOLERANCE=F                       wall(all) may exceed wall(1) by this fraction (0.03): the
#                                     spread of medians of the same work on a shared machine
#
# A case is NAME:XCOUNT:YCOUNT:FRAMES:HOURS, HOURS between frames:
#   small6h:7:6:10000:6    the example's grid, 10,000 six-hourly frames (1465 of them read:
#                          a configured grid reads hours 1 to 8784, the header call scans all)
#   small1h:7:6:10000:1    the same with hourly frames (8784 of them read)
#   medium:100:80:400:6    400 six-hourly frames
#   mid:300:200:200:6      200 six-hourly frames, between the medium and the default grid
# and, given as an argument, large:600:400:100:6 (100 six-hourly frames): a
# run of it on all cores takes some 1.3 to 1.6 times the CPU time of one core's,
# depending on the machine's load: the rows are converted on every core.
# Each input is written once with the example watershed; every case is run
# once to write its node file, then RUNS times on one core (the first CPU of
# the affinity mask, taskset -c) and on all cores by turns, so that a slow
# spell of the machine falls on both. The timed runs are second runs (node
# file read). Wall and CPU time (user + system) are the medians of the runs;
# every output of a case must be the same on one core as on all cores.
# Exit status 1 when a limit is not kept or the outputs differ.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

cases=("$@")
if [[ ${#cases[@]} -eq 0 ]]; then cases=(small6h:7:6:10000:6 small1h:7:6:10000:1 medium:100:80:400:6 mid:300:200:200:6); fi
runs="${RUNS:-7}"
# A run on all cores that does the work of one core's run is as fast as it:
# its median may lie above by what medians of the same work differ by here.
tolerance="${TOLERANCE:-0.03}"

if [[ -z "${PELORVANTIS:-}" ]]; then
    cmake --preset default >/dev/null
    cmake --build build --target pelorvantis >/dev/null
fi
exe="${PELORVANTIS:-$root/build/pelorvantis}"

if [[ -n "${SCRATCH:-}" ]]; then
    scratch="$SCRATCH"
    mkdir -p "$scratch"
else
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestravo_core_scaling_XXXXXX")"
    trap 'rm -rf "$scratch"' EXIT
fi

# The first CPU of the affinity mask, and how many it has.
oneCpu="$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')"
allCpus="$(nproc)"

# An r2c series of accumulated precipitation: `frames` frames `hours` apart
# from 2026/12/01 00:00, `y` rows of `x` values with 4 decimals each.
writeInput() {
    local x=$1 y=$2 frames=$3 hours=$4 file=$5
    awk -v x="$x" -v y="$y" -v frames="$frames" -v hours="$hours" '
        function leap(yr) { return (yr % 4 == 0 && yr % 100 != 0) || yr % 400 == 0 }
        function monthDays(yr, mo) { return mo == 2 ? 28 + leap(yr) : (mo == 4 || mo == 6 || mo == 9 || mo == 11) ? 30 : 31 }
        BEGIN {
            srand(17)
            printf ":FileType r2c  ASCII  EnSim 1.0\n:DataType 2D Rect Cell\n:Application core_scaling\n"
            printf ":Projection LatLong\n:Ellipsoid WGS84\n:AttributeName 1 apcp\n:AttributeUnits 1 mm\n"
            printf ":xCount %d\n:yCount %d\n:xOrigin -80.5\n:yOrigin 44.7\n:xDelta 0.4\n:yDelta 0.4\n:endHeader\n", x, y
            yr = 2026; mo = 12; dy = 1; hr = 0
            for (c = 1; c <= x; ++c) base[c] = rand()
            for (f = 1; f <= frames; ++f) {
                printf ":Frame %d %d \"%04d/%02d/%02d %02d:00:00.000\"\n", f, f, yr, mo, dy, hr
                for (r = 1; r <= y; ++r) {
                    line = ""
                    for (c = 1; c <= x; ++c) line = line sprintf(c == 1 ? "%.4f" : " %.4f", (f - 1) * (base[c] + r * 0.001) + rand() * 0.01)
                    print line
                }
                print ":EndFrame"
                for (hr += hours; hr >= 24; hr -= 24)
                    if (++dy > monthDays(yr, mo)) { dy = 1; if (++mo > 12) { mo = 1; ++yr } }
            }
        }' >"$file"
}

writeConfig() {
    local x=$1 y=$2 dir=$3
    cat >"$dir/scaling_apcp.cfg" <<EOF
shd.r2c
scaling_nodes.xyz
1
input.r2c
scaling_apcp.r2c
2
-80.3
46.9
$x
$y
0.4
0.4
EOF
}

# Wall and CPU seconds of one run in `dir`, on `cpus` (a taskset list, or
# empty for the whole mask).
timeRun() {
    local dir=$1 cpus=$2
    local pin=()
    if [[ -n "$cpus" ]]; then pin=(taskset -c "$cpus"); fi
    local TIMEFORMAT='%3R %3U %3S'
    { time (cd "$dir" && "${pin[@]}" "$exe" scaling_apcp.cfg </dev/null >console.txt 2>&1); } 2>"$dir/time.txt" ||
        { echo "run failed in $dir:" >&2; tail -n 5 "$dir/console.txt" >&2; exit 1; }
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$dir/time.txt"
}

# A digest of the files a run writes, the creation date left out.
outputs() {
    local dir=$1
    for f in scaling_apcp.r2c scaling_nodes.xyz flags.txt node_matchup.xyz node_sample.txt; do
        grep -v '^:CreationDate' "$dir/$f" | md5sum | cut -c1-8
    done | tr '\n' ' '
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "Converter $exe; one core = CPU $oneCpu, all cores = $allCpus; $runs runs each; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %-16s %10s %10s %10s %10s   %-28s %s\n' case grid "wall 1" "wall all" "cpu 1" "cpu all" "wall(all) <= wall(1)(+$tolerance)" "cpu(all) <= 1.5 cpu(1)"
failed=0
for spec in "${cases[@]}"; do
    IFS=: read -r name x y frames hours <<<"$spec"
    dir="$scratch/$name"
    mkdir -p "$dir/debug"
    if [[ ! -s "$dir/input.r2c" || "$(cat "$dir/spec" 2>/dev/null)" != "$spec" ]]; then
        writeInput "$x" "$y" "$frames" "$hours" "$dir/input.r2c"
        echo "$spec" >"$dir/spec"
        rm -f "$dir/scaling_nodes.xyz"
    fi
    cp examples/example_shd.r2c "$dir/shd.r2c"
    writeConfig "$x" "$y" "$dir"
    # The node file is written by this run; the timed ones read it.
    timeRun "$dir" "$oneCpu" >/dev/null
    reference="$(outputs "$dir")"
    same=1
    walls1=() wallsAll=() cpus1=() cpusAll=()
    for ((k = 0; k < runs; k++)); do
        read -r w c < <(timeRun "$dir" "$oneCpu")
        walls1+=("$w") cpus1+=("$c")
        [[ "$(outputs "$dir")" == "$reference" ]] || same=0
        read -r w c < <(timeRun "$dir" "")
        wallsAll+=("$w") cpusAll+=("$c")
        [[ "$(outputs "$dir")" == "$reference" ]] || same=0
    done
    w1="$(printf '%s\n' "${walls1[@]}" | median)"
    wa="$(printf '%s\n' "${wallsAll[@]}" | median)"
    c1="$(printf '%s\n' "${cpus1[@]}" | median)"
    ca="$(printf '%s\n' "${cpusAll[@]}" | median)"
    wallPass="$(awk -v a="$wa" -v b="$w1" -v t="$tolerance" 'BEGIN { print a <= b * (1 + t) ? "PASS" : "FAIL" }')"
    cpuPass="$(awk -v a="$ca" -v b="$c1" 'BEGIN { print a <= 1.5 * b ? "PASS" : "FAIL" }')"
    grid="${x}x${y}, ${frames}x${hours}h"
    printf '%-8s %-16s %9.3fs %9.3fs %9.3fs %9.3fs   %-28s %s\n' "$name" "$grid" "$w1" "$wa" "$c1" "$ca" "$wallPass" "$cpuPass"
    echo "         wall 1: ${walls1[*]}; wall all: ${wallsAll[*]}; cpu 1: ${cpus1[*]}; cpu all: ${cpusAll[*]}"
    if [[ $same == 0 ]]; then echo "         the outputs differ between one core and all cores: FAIL"; fi
    if [[ $wallPass == FAIL || $cpuPass == FAIL || $same == 0 ]]; then failed=1; fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $failed
