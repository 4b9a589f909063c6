#!/usr/bin/env bash
# Builds the tests of objects that may go while they are in use (a module
# row under its own save dialog, list items deleted directly, extensions
# that die before their owner, the main window's close handling, the tree
# view's deferred column sizing, number fields fed with NaN) with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them. It shares
# the build folder of the fuzz targets (scripts/fuzz.sh), whose libraries
# are built with the same sanitizers, so only the test programs are added.
# Fails on any report.
#   ASAN_JOBS    parallel build jobs (default: number of CPUs)
#   ASAN_TESTS   ctest -R pattern of the tests to run (default: the list below)
#   BUILD_DIR    build folder (default: build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

ASAN_JOBS="${ASAN_JOBS:-$(nproc)}"
candidates=(tst_devicedatalogs tst_scrollareang tst_extensionstart tst_lineeditnumberng
            tst_buttonslabels tst_comboslider tst_mainwindow tst_devicestreeview)
# The fuzz targets' configuration: both share one folder.
# shellcheck source=scripts/fuzzfolder.sh
source scripts/fuzzfolder.sh

tests=()
for t in "${candidates[@]}"; do
    if grep -qx "$t" <<<"$available"; then tests+=("$t"); fi
done
cmake --build "$BUILD_DIR" --parallel "$ASAN_JOBS" --target kesta-sim "${tests[@]}"

# Leaks are the fuzz run's business (Qt keeps caches for the process's
# life); here every invalid access ends the test with a report.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
pattern="${ASAN_TESTS:-^($(IFS='|'; echo "${tests[*]}"))\$}"
cd "$BUILD_DIR"
# Instrumented code runs slower; the tests' own waits are long enough.
ctest --output-on-failure --timeout 900 --parallel "$ASAN_JOBS" -R "$pattern"
