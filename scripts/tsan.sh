#!/usr/bin/env bash
# Builds the bus library, CoreLib and the bus tests with ThreadSanitizer
# (clang) in a folder of their own and runs those tests. Qt is not
# instrumented; tests/tsan.supp holds the reports that lie inside Qt, each
# with its reason, and tests/tsan/qtsyncannotations.cpp tells ThreadSanitizer
# about Qt's locks and event delivery. Fails on any other report.
#   TSAN_JOBS    parallel build jobs (default: number of CPUs)
#   TSAN_TESTS   ctest -R pattern of the tests to run (default: the bus tests)
#   BUILD_DIR    build folder (default: build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh clang libclang-rt-14-dev

BUILD_DIR="$(realpath -m "${BUILD_DIR:-build-tsan}")"
TSAN_JOBS="${TSAN_JOBS:-$(nproc)}"
# The tests of the threads: controllers in their worker threads, the bus
# manager, upload orchestration over several buses, transfers under load, the
# device logger's thread and the device tree's rows following modules that
# live in the port threads. Those missing from this tree are skipped.
candidates=(tst_controller_lifecycle tst_controller_scan tst_controller_service tst_manager
            tst_uploadall tst_transfer_bus tst_devicelog_sim tst_controllerdata tst_devicedata)
TSAN_FLAGS="-fsanitize=thread -fno-omit-frame-pointer"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLASH_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$TSAN_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$TSAN_FLAGS" >/dev/null

available=$(cmake --build "$BUILD_DIR" --target help | sed -n 's/^\([a-z_-]*\): .*/\1/p')
tests=()
for t in "${candidates[@]}"; do
    if grep -qx "$t" <<<"$available"; then tests+=("$t"); fi
done
cmake --build "$BUILD_DIR" --parallel "$TSAN_JOBS" --target kesta-sim "${tests[@]}"

# Qt's locks, semaphores and event delivery made visible to ThreadSanitizer
# (see the file); preloaded into the test programs only.
clang++ -std=c++17 -shared -fPIC -O1 -Wall -Wextra -DQT_NO_VERSION_TAGGING $(pkg-config --cflags Qt5Core) \
    tests/tsan/qtsyncannotations.cpp \
    -o "$BUILD_DIR/libqtsyncannotations.so" -ldl
export LD_PRELOAD="$BUILD_DIR/libqtsyncannotations.so"

# exitcode: a test with a report fails even when its own checks pass.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp exitcode=66 halt_on_error=0 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
# Tests leave out what cannot run under the sanitizer (see FLASH_TSAN there).
export FLASH_TSAN=1
pattern="${TSAN_TESTS:-^($(IFS='|'; echo "${tests[*]}"))\$}"
cd "$BUILD_DIR"
# Instrumented code runs several times slower; the tests' own waits are
# long enough, so ctest gets a generous time-out.
ctest --output-on-failure --timeout 900 --parallel "$TSAN_JOBS" -R "$pattern"
