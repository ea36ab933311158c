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

export WINE_RUN_LOADER=$LOADER
RUNNER=test32
# shellcheck source=wine-session.sh
source "$TOOLS/wine-session.sh"

# A 64-bit prefix: its services run natively, and 32-bit programs run beside them as on
# 64-bit Windows.
has_32bit_system_folder() {
    [ -d "$1/drive_c/windows/syswow64" ] || die "the prefix has no 32-bit system folder"
}
prepare_prefix has_32bit_system_folder
start_display_and_wineserver
# The first program starts Wine's services, which inherit its output: start them here with
# output to a file, or they hold ctest's pipe of the first test open. They are started
# through the chosen loader, so that their 32-bit children use it too; the second program
# is a 32-bit one, whose first start is the slow one under qemu.
{
    timeout 120 "$LOADER" cmd /c exit
    timeout 120 "$LOADER" 'C:\windows\syswow64\cmd.exe' /c exit
} >"$BUILD/wine-warmup.log" 2>&1 </dev/null || true

# The same fixtures as the 64-bit run: broker, COM ports, PNG corpus.
start_fixtures

cd "$BUILD"
if [ $# -eq 0 ]; then set -- -LE bench; fi
ctest --output-on-failure --no-tests=error "$@"
