#!/usr/bin/env bash
# Installs what building and testing Flashwright needs, from Debian's
# packages. Quick and silent when everything is already there.
set -euo pipefail

PACKAGES=(
    cmake ninja-build ccache g++ pkg-config
    qtbase5-dev libqt5serialport5-dev libqt5charts5-dev libfontconfig-dev
    libqt5sql5-sqlite
    fonts-dejavu-core fonts-crosextra-carlito
    xvfb xauth
)
# Extra packages asked for by the caller, e.g. clang for the fuzz targets.
PACKAGES+=("$@")

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
