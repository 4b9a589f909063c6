#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   BUILD_DIR   build folder (default: build)
#   CTEST_ARGS  extra arguments for ctest (e.g. "-L unit")
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR="${BUILD_DIR:-build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --parallel
cd "$BUILD_DIR"
# shellcheck disable=SC2086
ctest --output-on-failure --parallel "$(nproc)" ${CTEST_ARGS:-}
