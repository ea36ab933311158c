#!/bin/bash
# Runs the test suite of a build directory under wine64: a private prefix copied from
# an initialised template, its own Xvfb and wineserver, the fixtures of tools/fixtures,
# then ctest. Everything it starts is stopped by process id at the end.
set -euo pipefail

BUILD=$(realpath "${1:-build/x86_64}")
shift || true
TOOLS=$(dirname "$(realpath "$0")")
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64

export WINEDEBUG=-all
# winedbg.exe=d: a crashing test fails at once instead of waiting in the debugger.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d;winealsa.drv=d;winedbg.exe=d"
export WINEARCH=win64

STARTED_PIDS=()
cleanup() {
    local status=$?
    set +e
    for f in "$TOOLS"/fixtures/*.sh; do
        [ -e "$f" ] || continue
        name=$(basename "$f" .sh)
        if declare -F "fixture_stop_$name" >/dev/null; then "fixture_stop_$name"; fi
    done
    [ -n "${WINEPREFIX:-}" ] && WINEPREFIX=$WINEPREFIX timeout 10 "$WINESERVER" -k 2>/dev/null
    for pid in "${STARTED_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    sleep 0.5
    for pid in "${STARTED_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; done
    exit $status
}
trap cleanup EXIT INT TERM

# An initialised prefix is made once per build directory and copied for each run.
TEMPLATE=$BUILD/wine-template
if [ ! -f "$TEMPLATE/.ready" ]; then
    echo "test: initialising the Wine prefix template (once per build directory)"
    rm -rf "$TEMPLATE"
    mkdir -p "$TEMPLATE"
    WINEPREFIX=$TEMPLATE timeout 300 "$WINE64" wineboot -i >/dev/null 2>&1
    # Without a window manager, unmanaged windows stall about 2 s on every hide.
    WINEPREFIX=$TEMPLATE timeout 60 "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    WINEPREFIX=$TEMPLATE timeout 60 "$WINESERVER" -w
    touch "$TEMPLATE/.ready"
fi
export WINEPREFIX=$BUILD/wine-prefix
rm -rf "$WINEPREFIX"
cp -a "$TEMPLATE" "$WINEPREFIX"

# A display of our own on a free number.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
STARTED_PIDS+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done

"$WINESERVER" -p -f >/dev/null 2>&1 &
STARTED_PIDS+=($!)
# The first program starts Wine's services, which inherit its output: start them
# here with output to a file, or they hold ctest's pipe of the first test open.
timeout 120 "$WINE64" cmd /c exit >"$BUILD/wine-warmup.log" 2>&1 </dev/null || true

# Each fixture file defines fixture_start_<name> and fixture_stop_<name>; starts
# export what the tests need (ports, paths) and add their processes to STARTED_PIDS.
for f in "$TOOLS"/fixtures/*.sh; do
    [ -e "$f" ] || continue
    # shellcheck source=/dev/null
    source "$f"
    "fixture_start_$(basename "$f" .sh)"
done

cd "$BUILD"
# Benchmarks (label "bench") run only when asked for: tools/test.sh build/x86_64 -L bench
if [ $# -eq 0 ]; then set -- -LE bench; fi
ctest --output-on-failure --no-tests=error "$@"
