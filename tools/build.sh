#!/bin/bash
# Configures and builds one of the two builds: "release" (the 32-bit modules and the
# 64-bit tool, copied into dist/) or "test" (the 64-bit modules, host and tests).
set -euo pipefail
ROOT=$(dirname "$(dirname "$(realpath "$0")")")
cd "$ROOT"
what=${1:?usage: tools/build.sh release|test|test32}

configure_and_build() { # triplet-arch build-dir tests(ON/OFF) targets...
    local arch=$1 dir=$2 tests=$3
    shift 3
    local triplet=$arch-w64-mingw32
    tools/deps.sh "$triplet"
    local deps_file
    deps_file=$(tools/deps.sh --print-file "$triplet")
    if [ ! -f "$dir/build.ninja" ] || ! grep -q "DEPS_FILE:FILEPATH=$deps_file\$" "$dir/CMakeCache.txt" 2>/dev/null; then
        echo "build: configuring $dir"
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$arch.cmake" \
            -DDEPS_FILE="$deps_file" -DBUILD_TESTS="$tests" >/dev/null
    fi
    echo "build: building $dir ${*:-(all)}"
    ninja -C "$dir" "$@"
}

copy_if_built() { # file...
    for f in "$@"; do [ -f "$f" ] && cp "$f" dist/; done
    return 0
}

case "$what" in
release)
    configure_and_build i686 build/i686 OFF
    configure_and_build x86_64 build/x86_64 ON brandle_if_any
    mkdir -p dist
    copy_if_built build/i686/bin/faunel.dll build/i686/bin/pirrow.dll build/i686/bin/sandeck.dll \
        build/i686/bin/mosquitto.dll build/x86_64/bin/brandle.exe
    tools/release-check.sh dist
    ;;
test)
    configure_and_build x86_64 build/x86_64 ON
    ;;
test32)
    configure_and_build i686 build/i686-test ON
    ;;
*)
    echo "usage: tools/build.sh release|test|test32" >&2
    exit 2
    ;;
esac
