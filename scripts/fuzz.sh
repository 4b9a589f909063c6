#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, writes their seed corpora with our generators and
# runs each target for a bounded time. Fails on any finding; the input that
# caused it is left in the build folder as crash-*/leak-*/timeout-*.
#   FUZZ_SECONDS   run time per target (default 60)
#   FUZZ_JOBS      parallel build jobs (default: number of CPUs)
#   FUZZ_PARALLEL  targets run at the same time (default: all of them)
#   FUZZ_TARGETS   targets to run (default: every one that was built)
#   BUILD_DIR      build folder (default: build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
FUZZ_JOBS="${FUZZ_JOBS:-$(nproc)}"
# shellcheck source=scripts/fuzzfolder.sh
source scripts/fuzzfolder.sh

all_targets=(fuzz_telegram fuzz_firmware fuzz_pipesettings fuzz_faileddevices fuzz_storedsettings
    fuzz_commandline)
targets=()
for t in ${FUZZ_TARGETS:-${all_targets[*]}}; do
    if grep -qx "$t" <<<"$available"; then
        targets+=("$t")
    else
        echo "fuzz: $t is not part of this tree, skipped"
    fi
done
cmake --build "$BUILD_DIR" --parallel "$FUZZ_JOBS" --target flash-fuzz-seeds "${targets[@]}"

corpus="$BUILD_DIR/fuzz-corpus"
"$BUILD_DIR/tests/fuzz/flash-fuzz-seeds" "$corpus/seeds"

# A quarantine of 32 MB (default 256) still holds far more than one input
# frees, so a use after free within an input is still caught; the settings
# targets free megabytes per input, and with the default every allocation
# lands on fresh pages, which halves their rate.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=32}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/fuzz/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
# Every target at the same time by default, each for its own FUZZ_SECONDS of
# wall time (each is single-threaded; on a small machine they share it).
FUZZ_PARALLEL="${FUZZ_PARALLEL:-${#targets[@]}}"
run_target() {
    local t=$1 start
    # The corpus grown by earlier runs is kept; the seeds are read each time.
    mkdir -p "$corpus/$t" "$corpus/seeds/$t" "$BUILD_DIR/fuzz-findings/$t"
    start=$(date +%s)
    if ! "$BUILD_DIR/tests/fuzz/$t" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$BUILD_DIR/fuzz-findings/$t/" \
        "$corpus/$t" "$corpus/seeds/$t" >"$BUILD_DIR/fuzz-findings/$t.log" 2>&1; then
        echo "fuzz: $t FAILED after $(( $(date +%s) - start ))s, see $BUILD_DIR/fuzz-findings/$t.log"
        tail -n 40 "$BUILD_DIR/fuzz-findings/$t.log"
        return 1
    fi
    echo "fuzz: $t clean after $(( $(date +%s) - start ))s," \
        "$(sed -n 's/^stat::number_of_executed_units: *//p' "$BUILD_DIR/fuzz-findings/$t.log") inputs"
}

status=0
pids=()
for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$FUZZ_PARALLEL" ]; do
        sleep 1
    done
    echo "fuzz: $t for ${FUZZ_SECONDS}s"
    run_target "$t" &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
exit $status
