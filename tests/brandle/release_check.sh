#!/bin/sh
# The shipped form of brandle.exe, checked without running it: PE32+ for x86-64, a
# console program, the asInvoker manifest as resource 1 of type 24, system DLLs only.
# Usage: release_check.sh <brandle.exe>
set -u
TOOL=$1
OBJDUMP=x86_64-w64-mingw32-objdump
# newdev.dll is not among them: the update entry is bound by name at run time, so that a
# system without it ends the run with -9 instead of failing to start the program.
SYSTEM_DLLS='^(kernel32|msvcrt|setupapi|cfgmgr32|advapi32|api-ms-win-[a-z0-9-]+)\.dll$'
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

header=$("$OBJDUMP" -f "$TOOL") || fail "objdump cannot read $TOOL"
details=$("$OBJDUMP" -p "$TOOL") || fail "objdump cannot read $TOOL"
case "$header" in *"file format pei-x86-64"*) ;; *) fail "not PE32+ for x86-64" ;; esac
printf '%s\n' "$details" | grep -q 'Magic[[:space:]]*020b[[:space:]]*(PE32+)' || fail "optional header is not PE32+"
printf '%s\n' "$details" | grep -q 'Subsystem[[:space:]]*00000003[[:space:]]*(Windows CUI)' || fail "not a console program"
# The resource tree: type 24 (manifest) holding the one name ID 1.
printf '%s\n' "$details" | sed -n '/Resource Directory section/,$p' | grep -q 'Entry: ID: 0x000018' ||
    fail "no manifest resource"
grep -aq 'requestedExecutionLevel level="asInvoker"' "$TOOL" || fail "the manifest does not request asInvoker"
imports=$(printf '%s\n' "$details" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || fail "no imports found"
for dll in $imports; do
    printf '%s\n' "$dll" | grep -Eq "$SYSTEM_DLLS" || fail "imports $dll"
done
printf 'imports: %s\n' "$(echo $imports)"
[ "$failures" -eq 0 ] && echo "brandle.exe release form ok"
[ "$failures" -eq 0 ]
