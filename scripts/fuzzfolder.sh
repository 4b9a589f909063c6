# Sourced by fuzz.sh and asan.sh, which share one build folder: installs
# clang, configures the folder with clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage for every target, and
# sets BUILD_DIR (default build-fuzz) and `available` (the folder's targets).
bash scripts/setup.sh clang libclang-rt-14-dev

BUILD_DIR="$(realpath -m "${BUILD_DIR:-build-fuzz}")"
SAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLASH_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DCMAKE_CXX_COMPILER=clang++ -DFLASH_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="$SAN_FLAGS -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="$SAN_FLAGS" >/dev/null

available=$(cmake --build "$BUILD_DIR" --target help | sed -n 's/^\([a-z_-]*\): .*/\1/p')
