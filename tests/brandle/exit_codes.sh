#!/bin/sh
# brandle.exe's exit codes as the Linux side sees them under wine64: only the low byte
# of the 32-bit status survives, so -1 arrives as 255 and -9 as 247.
# Usage: exit_codes.sh <wine-run> <brandle.exe>
set -u
WINE_RUN=$1
TOOL=$2
failures=0
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT

check() { # expected-status expected-output arguments...
    expected=$1
    expected_output=$2
    shift 2
    timeout 30 "$WINE_RUN" "$TOOL" "$@" >"$OUT" 2>/dev/null
    status=$?
    output=$(tr -d '\r' <"$OUT")
    if [ "$status" != "$expected" ] || [ "$output" != "$expected_output" ]; then
        printf "FAIL: brandle.exe %s gave status %s and output '%s', wanted %s and '%s'\n" "$*" "$status" "$output" \
            "$expected" "$expected_output"
        failures=$((failures + 1))
    else
        printf 'ok: brandle.exe %s -> %s\n' "$*" "$status"
    fi
}

check 0 ""
check 255 ".inf file (null) not found" -install
check 255 'unable to open .inf file C:\no\such.inf' -uninstall 'C:\no\such.inf'
# newdev.dll disabled for this run: the update entry cannot be bound.
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}newdev=d"
export WINEDLLOVERRIDES
check 247 ""
check 247 "" -install

[ "$failures" -eq 0 ]
