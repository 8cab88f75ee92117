#!/bin/sh
# Builds the converter, then measures the refusal of a watershed file of a
# few bytes that announces 20000 x 20000 cells (all given by one repeat
# count): the run must stop before any grid is allocated or read, in well
# under a second and a few megabytes. Beside it, in the same scratch folder,
# the floor of this machine: a run that stops right after start-up, its
# configuration file missing. Wall time and peak resident memory of each
# come from GNU time (/usr/bin/time); the fastest of five runs is shown.
set -e
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build build --target pelorvantis >/dev/null
exe="$PWD/build/pelorvantis"
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir debug
printf ':FileType r2c  ASCII  EnSim 1.0\n:TotalNumOfGrids 1\n:NumGridsInBasin 1\n:DebugGridNo 1\n:AttributeName 1 Rank\n:xCount 20000\n:yCount 20000\n:endHeader\n400000000*1\n' >huge_shd.r2c
printf 'huge_shd.r2c\nnodes.txt\n1\nin.r2c\nout.r2c\n2\n' >huge.cfg

# measure LABEL LAST ARGUMENT: five runs, each ending with the line LAST on
# the console or standard error; prints the fastest wall time and the
# largest peak.
measure() {
    label=$1
    stop=$2
    shift 2
    : >times.txt
    for run in 1 2 3 4 5; do
        /usr/bin/time -f '%e %M' -o time.txt "$exe" "$@" >console.txt 2>stderr.txt </dev/null || true
        if ! cat console.txt stderr.txt | grep -qF "$stop"; then
            echo "$label: the run did not end with \"$stop\"" >&2
            cat console.txt stderr.txt >&2
            exit 1
        fi
        tail -n 1 time.txt >>times.txt
        rm -f runReport.txt
    done
    awk -v label="$label" 'NR == 1 || $1 < t { t = $1 } $2 > m { m = $2 }
        END { printf "  %-44s %6.2f s %8.1f MB\n", label, t, m / 1024 }' times.txt
}

echo "Refusal of a watershed announcing 20000 x 20000 cells (targets: well under 1 s, a few MB)"
measure "watershed of 20000 x 20000 cells, refused" "Program aborted in pelorvantis: watershed grid too large" huge.cfg
measure "floor: start-up only, no configuration file" "Program aborted @ 75" missing.cfg
