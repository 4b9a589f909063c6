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

# What root runs to install them, told to a user who cannot.
cannot_install() {
    {
        echo "setup: these packages are missing: ${missing[*]}"
        echo "setup: $1; root can install them with:"
        echo "    apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    } >&2
    exit 1
}

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo > /dev/null 2>&1; then
        cannot_install "this user ($(id -un 2>/dev/null || id -u)) is not root and there is no sudo"
    fi
    SUDO=(sudo)
fi

echo "Installing: ${missing[*]}"
if ! "${SUDO[@]}" apt-get update -qq; then
    [ ${#SUDO[@]} -eq 0 ] || cannot_install "sudo apt-get did not run for this user"
    exit 1
fi
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
