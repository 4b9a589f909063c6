#!/usr/bin/env bash
# scripts/setup.sh as a newcomer meets it: with nothing missing it needs no
# rights at all and says nothing; run by a user who cannot install (no
# sudo, or sudo refused), it names the missing packages and the command
# root runs to install them, and ends non-zero. The packages' state comes
# from a dpkg-query of the test's own; where the test runs as root, the
# script runs as the unprivileged user (nobody).
#   tst_setup.sh <path of scripts/setup.sh>
set -euo pipefail

setup="$1"
unprivileged_uid=65534
base="${TMPDIR:-/tmp}"
if [ "$(id -u)" -eq 0 ]; then
    # Where the unprivileged user reaches it.
    base=/tmp
fi
work="$(mktemp -d "$base/flash-setup-test-XXXXXX")"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$setup" "$work/setup.sh"
chmod 644 "$work/setup.sh"

# The tools the script calls, and a dpkg-query that reports every package
# installed but those in FAKE_MISSING.
tools="$work/tools"
mkdir "$tools"
for tool in grep id; do
    ln -s "$(command -v "$tool")" "$tools/$tool"
done
cat > "$tools/dpkg-query" << 'STUB'
#!/bin/sh
for package; do :; done
for missing in $FAKE_MISSING; do
    [ "$missing" = "$package" ] && exit 1
done
printf 'install ok installed'
STUB
# A sudo that refuses this user, as sudo does for a user not in sudoers.
refusing="$work/refusing"
mkdir "$refusing"
cat > "$refusing/sudo" << 'STUB'
#!/bin/sh
echo "Sorry, user is not allowed to run apt-get as root." >&2
exit 1
STUB
chmod 755 "$tools/dpkg-query" "$refusing/sudo"

failures=0
# run <name> <expected exit code> <missing packages> <extra PATH entry>
# <text the standard error holds, or empty for no output at all>...
run() {
    local name=$1 expected=$2 missing=$3 extra=$4
    shift 4
    local path="$tools"
    [ -z "$extra" ] || path="$extra:$tools"
    local -a as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        as_user=(setpriv "--reuid=$unprivileged_uid" "--regid=$unprivileged_uid" --clear-groups)
    fi
    local code=0
    (cd "$work" && "${as_user[@]}" env -i PATH="$path" FAKE_MISSING="$missing" /bin/bash \
        "$work/setup.sh" > "$work/out" 2> "$work/err") || code=$?
    local out err
    out="$(cat "$work/out")"
    err="$(cat "$work/err")"
    if [ "$code" -ne "$expected" ]; then
        echo "FAIL $name: exit code $code, expected $expected"
        failures=$((failures + 1))
    fi
    if [ $# -eq 0 ]; then
        if [ -n "$out$err" ]; then
            echo "FAIL $name: said something: $out$err"
            failures=$((failures + 1))
        fi
    fi
    local text
    for text; do
        if ! grep -qF -- "$text" <<< "$err"; then
            echo "FAIL $name: no '$text' in:"
            echo "$err"
            failures=$((failures + 1))
        fi
    done
    [ $failures -gt 0 ] || echo "PASS $name"
}

run "nothing missing" 0 "" ""
run "missing, no sudo" 1 "xvfb xauth" "" \
    "these packages are missing: xvfb xauth" \
    "apt-get update && apt-get install -y --no-install-recommends xvfb xauth"
run "missing, sudo refused" 1 "xvfb" "$refusing" \
    "these packages are missing: xvfb" \
    "apt-get update && apt-get install -y --no-install-recommends xvfb"

[ $failures -eq 0 ]
