#!/bin/bash
# Runs the test suite of a build directory under wine64: a private prefix copied from
# an initialised template, its own Xvfb and wineserver, the fixtures of tools/fixtures,
# then ctest. Everything it starts is stopped by process id at the end.
set -euo pipefail

BUILD=$(realpath "${1:-build/x86_64}")
shift || true
TOOLS=$(dirname "$(realpath "$0")")
WINE64=/usr/lib/wine/wine64
RUNNER=test
# shellcheck source=wine-session.sh
source "$TOOLS/wine-session.sh"

prepare_prefix wine-template "$WINE64"
start_display_and_wineserver
# The first program starts Wine's services, which inherit its output: start them
# here with output to a file, or they hold ctest's pipe of the first test open.
timeout 120 "$WINE64" cmd /c exit >"$BUILD/wine-warmup.log" 2>&1 </dev/null || true

start_fixtures

cd "$BUILD"
# Benchmarks (label "bench") run only when asked for: tools/test.sh build/x86_64 -L bench
if [ $# -eq 0 ]; then set -- -LE bench; fi
ctest --output-on-failure --no-tests=error "$@"
