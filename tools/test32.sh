#!/bin/bash
# Runs the test suite of the 32-bit test build on the shipped modules of dist/: the i386
# Wine loader in a private prefix with its own Xvfb, wineserver and fixtures, then ctest.
# The loader runs natively where the kernel executes 32-bit code, else under qemu-i386
# (tools/qemu32); TEST32_LOADER=native or qemu chooses, and `test32.sh --print-loader`
# prints the choice. A qemu run on a kernel that does execute 32-bit code runs as on one
# that does not (tools/qemu32/no32.c). Each loader has its own prefix template. Everything
# it starts is stopped by process id at the end.
set -euo pipefail

say() { printf 'test32: %s\n' "$*"; }
die() { printf 'test32: error: %s\n' "$*" >&2; exit 1; }

# Where the kernel cannot, the i386 loader fails to start. The braces also silence the
# shell's own report of a loader killed by tools/qemu32/no32.c.
kernel_runs_32bit() {
    { /usr/lib/wine/wine --version; } >/dev/null 2>&1
}

# The automatic choice: native where the kernel executes 32-bit code. A registered binfmt
# handler would run the loader under qemu without the preload, so it means qemu too.
automatic_loader() {
    if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && kernel_runs_32bit; then
        echo native
    else
        echo qemu
    fi
}

# The loader a run would use, from TEST32_LOADER or the automatic choice.
resolved_loader() {
    case "${TEST32_LOADER:-auto}" in
    auto) automatic_loader ;;
    native | qemu) echo "$TEST32_LOADER" ;;
    *) die "TEST32_LOADER is auto, native or qemu, not $TEST32_LOADER" ;;
    esac
}

# Prints the resolved loader and nothing else on stdout, for scripts that branch on it:
# what the package install says goes to stderr.
if [ "${1:-}" = --print-loader ]; then
    "$(dirname "$(realpath "$0")")/qemu32/install.sh" >&2
    resolved_loader
    exit 0
fi

ARGS=("$@")
BUILD=$(realpath "${1:-build/i686-test}")
shift || true
TOOLS=$(dirname "$(realpath "$0")")
ROOT=$(dirname "$TOOLS")
MODULES=(faunel.dll pirrow.dll mosquitto.dll sandeck.dll)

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

mode=$(resolved_loader)
if [ "$mode" = native ]; then
    # wine64 hands a 32-bit program to the i386 loader beside it.
    LOADER=/usr/lib/wine/wine64
else
    "$TOOLS/qemu32/make-launcher.sh" "$BUILD/qemu32"
    LOADER=$BUILD/qemu32/lib/wine/wine64
    # On a kernel that executes 32-bit code, a 32-bit helper that escaped the launcher
    # would still run, natively, and hide a fault of the qemu path. Run the whole session
    # as the other kind of machine does, where such a helper cannot start.
    if [ -z "${TEST32_WITHOUT_IA32:-}" ] && kernel_runs_32bit; then
        export TEST32_WITHOUT_IA32=1 TEST32_LOADER=qemu
        if "$BUILD/qemu32/no32" true; then
            say "running the qemu pass as on a kernel without 32-bit support (tools/qemu32/no32.c)"
            exec "$BUILD/qemu32/no32" "$0" "${ARGS[@]}"
        fi
        say "warning: no system call filter here; 32-bit helpers could still run natively"
    fi
fi
say "running the 32-bit loader $mode"

export WINE_RUN_LOADER=$LOADER
RUNNER=test32
# shellcheck source=wine-session.sh
source "$TOOLS/wine-session.sh"

# A 64-bit prefix: its services run natively, and 32-bit programs run beside them as on
# 64-bit Windows. Each loader has a template of its own, initialised by that loader: a
# native wineboot on a kernel without 32-bit support leaves syswow64 empty.
runs_32bit_programs() {
    local template=$1 status=0
    [ -f "$template/drive_c/windows/syswow64/kernel32.dll" ] ||
        die "the prefix template of the $mode loader has no 32-bit system (drive_c/windows/syswow64 holds no kernel32.dll): wineboot could not start its 32-bit helpers with this loader"
    WINEPREFIX=$template timeout 300 "$LOADER" 'C:\windows\syswow64\cmd.exe' /c exit 7 >/dev/null 2>&1 </dev/null || status=$?
    WINEPREFIX=$template timeout 60 "$WINESERVER" -w
    [ "$status" = 7 ] ||
        die "a 32-bit program does not run in the prefix template of the $mode loader: cmd.exe /c exit 7 ended with status $status"
}
prepare_prefix "wine-template-$mode" "$LOADER" runs_32bit_programs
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
