#!/bin/bash
# Checks the shipped binaries in dist/ without running them: machine type, the one
# export of each module, and imports from system DLLs only (no compiler runtime).
set -euo pipefail
DIST=${1:-dist}
OBJDUMP32=i686-w64-mingw32-objdump
OBJDUMP64=x86_64-w64-mingw32-objdump
SYSTEM_DLLS='^(kernel32|user32|gdi32|msimg32|comctl32|shell32|comdlg32|winmm|ole32|oleaut32|advapi32|ws2_32|crypt32|setupapi|newdev|cfgmgr32|msvcrt|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
failures=0
fail() { echo "release check: $*"; failures=$((failures + 1)); }

imports_of() { "$1" -p "$2" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'; }

check_imports() { # objdump file extra-allowed
    local dll
    for dll in $(imports_of "$1" "$2"); do
        if ! [[ $dll =~ $SYSTEM_DLLS ]] && [ "$dll" != "${3:-}" ]; then fail "$2 imports $dll"; fi
    done
}

check_module() { # file extra-allowed-import
    local f=$DIST/$1
    [ -f "$f" ] || { echo "release check: $1 not built yet, skipped"; return; }
    "$OBJDUMP32" -f "$f" | grep -q 'file format pei-i386' || fail "$1 is not PE32 for i386"
    local exports
    exports=$("$OBJDUMP32" -p "$f" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[[:space:]]*\[/ {print $NF; next} on {on=0}')
    [ "$exports" = "initModule" ] || fail "$1 exports '$exports', not exactly initModule"
    check_imports "$OBJDUMP32" "$f" "${2:-}"
    echo "release check: $1 ok (PE32 i386, exports initModule, imports: $(imports_of "$OBJDUMP32" "$f" | tr '\n' ' '))"
}

check_module faunel.dll
check_module pirrow.dll mosquitto.dll
check_module sandeck.dll
if [ -f "$DIST/mosquitto.dll" ]; then
    "$OBJDUMP32" -f "$DIST/mosquitto.dll" | grep -q 'file format pei-i386' || fail "mosquitto.dll is not PE32 for i386"
    check_imports "$OBJDUMP32" "$DIST/mosquitto.dll"
    echo "release check: mosquitto.dll ok"
fi
if [ -f "$DIST/brandle.exe" ]; then
    "$OBJDUMP64" -f "$DIST/brandle.exe" | grep -q 'file format pei-x86-64' || fail "brandle.exe is not PE32+ for x86-64"
    headers=$("$OBJDUMP64" -p "$DIST/brandle.exe")
    grep -q 'Subsystem.*(Windows CUI)' <<<"$headers" || fail "brandle.exe is not a console program"
    grep -aq 'asInvoker' "$DIST/brandle.exe" || fail "brandle.exe carries no asInvoker manifest"
    check_imports "$OBJDUMP64" "$DIST/brandle.exe"
    echo "release check: brandle.exe ok"
else
    echo "release check: brandle.exe not built yet, skipped"
fi
[ "$failures" -eq 0 ] || { echo "release check: $failures failure(s)"; exit 1; }
echo "release check: passed"
