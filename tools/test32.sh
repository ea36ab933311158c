#!/bin/bash
# Runs the test suite of the 32-bit test build on the shipped modules of dist/: the i386
# Wine loader in a private prefix with its own Xvfb, wineserver and fixtures, then ctest.
# The loader runs natively where the kernel executes 32-bit code, else under qemu-i386
# (tools/qemu32); TEST32_LOADER=native or qemu chooses. Everything it starts is stopped
# by process id at the end.
set -euo pipefail

BUILD=$(realpath "${1:-build/i686-test}")
shift || true
TOOLS=$(dirname "$(realpath "$0")")
ROOT=$(dirname "$TOOLS")
WINESERVER=/usr/lib/wine/wineserver64
MODULES=(faunel.dll pirrow.dll mosquitto.dll sandeck.dll)

say() { printf 'test32: %s\n' "$*"; }
die() { printf 'test32: error: %s\n' "$*" >&2; exit 1; }

[ -d "$BUILD/bin" ] || die "$BUILD/bin is missing: run tools/build.sh test32 first"
"$TOOLS/qemu32/install.sh"

# The tests load exactly the shipped files: dist/ replaces the modules of the test build.
for m in "${MODULES[@]}"; do
    if [ -f "$ROOT/dist/$m" ]; then
        cp "$ROOT/dist/$m" "$BUILD/bin/$m"
    elif [ -f "$BUILD/bin/$m" ]; then
        die "dist/$m is missing while the test build has it: run make first"
    fi
done

case "${TEST32_LOADER:-auto}" in
auto)
    # A registered binfmt handler would run the loader under qemu without the preload.
    if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
        mode=native
    else
        mode=qemu
    fi ;;
native | qemu) mode=$TEST32_LOADER ;;
*) die "TEST32_LOADER is auto, native or qemu, not $TEST32_LOADER" ;;
esac
if [ "$mode" = native ]; then
    # wine64 hands a 32-bit program to the i386 loader beside it.
    LOADER=/usr/lib/wine/wine64
else
    "$TOOLS/qemu32/make-launcher.sh" "$BUILD/qemu32"
    LOADER=$BUILD/qemu32/lib/wine/wine64
fi
say "running the 32-bit loader $mode"

export WINEDEBUG=-all
# winedbg.exe=d: a crashing test fails at once instead of waiting in the debugger.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d;winealsa.drv=d;winedbg.exe=d"
export WINEARCH=win64
export WINE_RUN_LOADER=$LOADER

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

# A 64-bit prefix, made once per build directory and copied for each run: its services
# run natively, and 32-bit programs run beside them as on 64-bit Windows.
TEMPLATE=$BUILD/wine-template
if [ ! -f "$TEMPLATE/.ready" ]; then
    say "initialising the Wine prefix template (once per build directory)"
    rm -rf "$TEMPLATE"
    mkdir -p "$TEMPLATE"
    WINEPREFIX=$TEMPLATE timeout 300 /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
    # Without a window manager, unmanaged windows stall about 2 s on every hide.
    WINEPREFIX=$TEMPLATE timeout 60 /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    WINEPREFIX=$TEMPLATE timeout 60 "$WINESERVER" -w
    [ -d "$TEMPLATE/drive_c/windows/syswow64" ] || die "the prefix has no 32-bit system folder"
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
# The first program starts Wine's services, which inherit its output: start them here with
# output to a file, or they hold ctest's pipe of the first test open. They are started
# through the chosen loader, so that their 32-bit children use it too; the second program
# is a 32-bit one, whose first start is the slow one under qemu.
{
    timeout 120 "$LOADER" cmd /c exit
    timeout 120 "$LOADER" 'C:\windows\syswow64\cmd.exe' /c exit
} >"$BUILD/wine-warmup.log" 2>&1 </dev/null || true

# The same fixtures as the 64-bit run (tools/test.sh): broker, COM ports.
for f in "$TOOLS"/fixtures/*.sh; do
    [ -e "$f" ] || continue
    # shellcheck source=/dev/null
    source "$f"
    "fixture_start_$(basename "$f" .sh)"
done

cd "$BUILD"
if [ $# -eq 0 ]; then set -- -LE bench; fi
ctest --output-on-failure --no-tests=error "$@"
