#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test: the
# test suite, then the ThreadSanitizer run of the bus tests (scripts/tsan.sh),
# the fuzz targets for FUZZ_SECONDS each (scripts/fuzz.sh) and the
# AddressSanitizer run of the tests of objects that go while in use
# (scripts/asan.sh, in the fuzz targets' folder), each in a build folder of
# its own.
#   BUILD_DIR         build folder of the test suite (default: build)
#   CTEST_ARGS        extra arguments for ctest (e.g. "-L unit")
#   FLASH_SANITIZERS  0: the test suite only, no sanitizer or fuzz run
#   FUZZ_SECONDS      run time per fuzz target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR="${BUILD_DIR:-build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLASH_WARNINGS_AS_ERRORS=ON
cmake --build "$BUILD_DIR" --parallel
cd "$BUILD_DIR"
# shellcheck disable=SC2086
ctest --output-on-failure --parallel "$(nproc)" ${CTEST_ARGS:-}
cd - >/dev/null

if [ "${FLASH_SANITIZERS:-1}" != 0 ]; then
    bash scripts/tsan.sh
    bash scripts/fuzz.sh
    bash scripts/asan.sh
fi
