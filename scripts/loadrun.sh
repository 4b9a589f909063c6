#!/usr/bin/env bash
# Runs one test program many times at once, the way a busy CI machine runs
# it: ROUNDS rounds of COPIES copies started together, each round waiting
# for all of its copies. Prints the number of failed runs; the output of
# every failed run is kept in LOG_DIR as round<r>-copy<c>.log.
#
#     bash scripts/loadrun.sh build/tests/tst_controller_scan [test function...]
#
#   ROUNDS   rounds (default 20)
#   COPIES   copies per round (default 12)
#   LOG_DIR  folder for the logs of failed runs (default: a new folder in /tmp)
#   CPUS     CPU list the copies share (taskset -c), e.g. "0,1" for a small
#            two-core machine (default: every CPU)
#   HOGS     busy loops started on the same CPUs for the whole run, standing
#            for the other work of a busy machine (default 0)
#   NICE     niceness of the copies and the busy loops (default 0); with 19
#            they compete with each other and hardly with anyone else
set -uo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 <test program> [test function...]" >&2
    exit 2
fi
program="$(realpath "$1")"
shift
ROUNDS="${ROUNDS:-20}"
COPIES="${COPIES:-12}"
LOG_DIR="${LOG_DIR:-$(mktemp -d "/tmp/loadrun-$(basename "$program")-XXXXXX")}"
mkdir -p "$LOG_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

launch=(nice -n "${NICE:-0}")
if [ -n "${CPUS:-}" ]; then
    launch+=(taskset -c "$CPUS")
fi

work="$(mktemp -d)"
hogs=()
cleanup() {
    for pid in "${hogs[@]}"; do
        kill "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
for ((h = 0; h < ${HOGS:-0}; ++h)); do
    "${launch[@]}" bash -c 'while :; do :; done' &
    hogs+=($!)
done

failures=0
start=$(date +%s)
for ((r = 1; r <= ROUNDS; ++r)); do
    pids=()
    for ((c = 1; c <= COPIES; ++c)); do
        "${launch[@]}" "$program" "$@" >"$work/$c.log" 2>&1 &
        pids+=($!)
    done
    for ((c = 1; c <= COPIES; ++c)); do
        if ! wait "${pids[c - 1]}"; then
            failures=$((failures + 1))
            cp "$work/$c.log" "$LOG_DIR/round$r-copy$c.log"
            echo "round $r copy $c failed:" >&2
            grep -E '^(FAIL!|   Loc:|   Actual|   Expected)' "$work/$c.log" | head -8 >&2
        fi
    done
done
runs=$((ROUNDS * COPIES))
echo "$(basename "$program"): $failures of $runs runs failed in $(($(date +%s) - start)) s (logs of failures: $LOG_DIR)"
[ "$failures" -eq 0 ]
