#!/usr/bin/env bash
# The main job: sets up, builds, starts the test module simulator on
# 127.0.0.1 with a few modules (AVR and PIC, some older than the built-in
# firmware package) and runs the unattended console upgrade against it with
# the built-in package, as a production line would:
#
#     Flashwright -c -a -p tcp,127.0.0.1:<port>
#
# The program's own output (progress and final line) is shown as it comes;
# the script ends with the program's exit code (0 "Upload completed.").
# Every run starts a fresh simulator and uses its own settings folder, so
# runs do not depend on each other.
#
#     bash scripts/mainjob.sh --window
#
# starts the main window instead, on the screen of DISPLAY (or
# WAYLAND_DISPLAY), with the simulator registered as the network port
# "Simulator": "Connect" scans it, "Upload All" upgrades its modules. The
# script ends when the window is closed, with the program's exit code.
#   BUILD_DIR   build folder (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

WINDOW=0
case "${1:-}" in
    "") ;;
    --window) WINDOW=1 ;;
    *)
        echo "Usage: bash scripts/mainjob.sh [--window]" >&2
        exit 2
        ;;
esac
if [ "$WINDOW" -eq 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "--window needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    exit 2
fi

bash scripts/setup.sh

BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$BUILD_DIR" --parallel --target Flashwright kesta-sim

PROGRAM="$BUILD_DIR/application/Flashwright"
SIMULATOR="$BUILD_DIR/tests/sim/kesta-sim"

# A private HOME and XDG folders for this run: the bus settings below, the
# program's settings (its list of failed modules) and its log start empty.
RUN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/flashwright-mainjob-XXXXXX")"
SIM_PID=""
cleanup() {
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2> /dev/null || true
        wait "$SIM_PID" 2> /dev/null || true
    fi
    rm -rf "$RUN_DIR"
}
trap cleanup EXIT

# The X server's cookie stays where it is while HOME moves.
if [ "$WINDOW" -eq 1 ] && [ -n "${DISPLAY:-}" ]; then
    export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
fi
export HOME="$RUN_DIR"
export XDG_CONFIG_HOME="$RUN_DIR/config"
export XDG_DATA_HOME="$RUN_DIR/data"
export XDG_CACHE_HOME="$RUN_DIR/cache"
export XDG_RUNTIME_DIR="$RUN_DIR/runtime"
mkdir -p "$XDG_CONFIG_HOME/Veltrano" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [ "$WINDOW" -eq 0 ]; then
    unset DISPLAY WAYLAND_DISPLAY
fi

# The simulated modules sit at addresses 1 to 8: scan only those.
cat > "$XDG_CONFIG_HOME/Veltrano/Veltrano.ini" << 'EOF'
[Communication]
Settings\AdvancedSettingsEnabled=true
Settings\SpecificScan=true
Settings\SpecificScanStartAddr=1
Settings\SpecificScanEndAddr=8
EOF

# The built-in package holds: 0x21 (PIC) bootloader 1.02, application
# 2.05-77; 0x30 bootloader 1.05-12, application 3.12-152; 0x34 bootloader
# 2.00-5, application 4.02-1250; 0x80 bootloader 1.04, application 1.21-40.
MODULES=(
    --module "address=2,type=0x30,appVersion=3.10-140,bootVersion=1.05-12,rebootDelayMs=100"
    --module "address=4,type=0x34,appVersion=4.01-1100,bootVersion=2.00-5,rebootDelayMs=100"
    --module "address=5,type=0x21,appVersion=2.00,bootVersion=1.02,rebootDelayMs=100"
    --module "address=7,type=0x80,appVersion=1.21-40,bootVersion=1.04,rebootDelayMs=100"
)

echo "== Starting the module simulator"
SIM_OUT="$RUN_DIR/simulator.out"
# The window may wait long for its user before it talks to the modules.
IDLE_EXIT_MS=120000
if [ "$WINDOW" -eq 1 ]; then
    IDLE_EXIT_MS=3600000
fi
"$SIMULATOR" --ignore-stdin --idle-exit-ms "$IDLE_EXIT_MS" "${MODULES[@]}" > "$SIM_OUT" 2>&1 &
SIM_PID=$!
for _ in $(seq 1 100); do
    grep -q '^READY' "$SIM_OUT" 2> /dev/null && break
    if ! kill -0 "$SIM_PID" 2> /dev/null; then
        cat "$SIM_OUT" >&2
        echo "The module simulator did not start." >&2
        exit 1
    fi
    sleep 0.1
done
SIM_PORT="$(sed -n 's/^LISTEN tcp 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$SIM_OUT" | head -n 1)"
if [ -z "$SIM_PORT" ]; then
    cat "$SIM_OUT" >&2
    echo "The module simulator reported no TCP port." >&2
    exit 1
fi
echo "Simulator on 127.0.0.1:$SIM_PORT with modules 0x30 (addr 2), 0x34 (addr 4), 0x21 (addr 5), 0x80 (addr 7)"

if [ "$WINDOW" -eq 1 ]; then
    # The simulator as a saved network port: quick connect opens it.
    cat >> "$XDG_CONFIG_HOME/Veltrano/Veltrano.ini" << EOF
Ports\\Simulator\\HostAddress=127.0.0.1
Ports\\Simulator\\HostPort=0
Ports\\Simulator\\ClientAddress=127.0.0.1
Ports\\Simulator\\ClientPort=$SIM_PORT
Ports\\Simulator\\Protocol=TCP
Ports\\Simulator\\Timeout=100
EOF
    echo "== $PROGRAM (window; click Connect, then Upload All)"
    set +e
    "$PROGRAM"
    EXIT_CODE=$?
    set -e
    echo "== Exit code: $EXIT_CODE"
    exit "$EXIT_CODE"
fi

echo "== $PROGRAM -c -a -p tcp,127.0.0.1:$SIM_PORT"
set +e
"$PROGRAM" -c -a -p "tcp,127.0.0.1:$SIM_PORT"
EXIT_CODE=$?
set -e
echo
echo "== Exit code: $EXIT_CODE"
exit "$EXIT_CODE"
