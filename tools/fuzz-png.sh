#!/bin/bash
# Fuzzes the PNG decoder natively: builds platforms/win32/widget/png_decode.cpp with
# clang's libFuzzer and the address and undefined-behaviour sanitizers, then runs it for a
# bounded time seeded with PngSuite and libpng's test images. libpng is Debian's: its
# source package as unpacked in the dependency cache, compiled here with the same
# instrumentation so that coverage guides the fuzzer through libpng and the sanitizers
# check it too (Debian's packaged binary library would be opaque to both).
#
# Usage: tools/fuzz-png.sh [SECONDS]   (default 60)
# Output in build/fuzz: the binary, the grown corpus, crash artifacts, fuzz.log.
# Exits non-zero when the fuzzer finds a crash, a leak or undefined behaviour.
set -euo pipefail

SECONDS_TO_RUN=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/build/fuzz
say() { printf 'fuzz-png: %s\n' "$*"; }
die() { printf 'fuzz-png: error: %s\n' "$*" >&2; exit 1; }

# The sanitizer and libFuzzer runtimes are only a recommendation of Debian's clang, so
# an install without recommends has a compiler that cannot link the fuzzer.
fuzzer_runtime() {
    [ -e "$(clang -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-$(uname -m).a" ]
}
need=()
command -v clang++ >/dev/null 2>&1 || need+=(clang)
command -v clang++ >/dev/null 2>&1 && fuzzer_runtime || need+=(libclang-rt-dev)
dpkg -s zlib1g-dev >/dev/null 2>&1 || need+=(zlib1g-dev)
dpkg -s pkg-config >/dev/null 2>&1 || need+=(pkg-config)
if [ ${#need[@]} -gt 0 ]; then
    say "installing ${need[*]}"
    SUDO=
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    # A fresh CI image may come without package lists.
    $SUDO env DEBIAN_FRONTEND=noninteractive timeout 600 apt-get update -q >/dev/null ||
        die "apt-get update failed"
    $SUDO env DEBIAN_FRONTEND=noninteractive timeout 900 apt-get install -y -q "${need[@]}" >/dev/null ||
        die "apt-get install ${need[*]} failed"
    fuzzer_runtime || die "clang has no libFuzzer runtime after installing ${need[*]}"
fi

deps_file=$("$ROOT/tools/deps.sh" --print-file x86_64-w64-mingw32 2>/dev/null) || deps_file=
[ -n "$deps_file" ] && [ -f "$deps_file" ] || die "no dependency cache; run tools/deps.sh x86_64-w64-mingw32 first"
src=$(sed -n 's/^set(DEPS_LIBPNG_SRC "\(.*\)")$/\1/p' "$deps_file")
[ -d "$src/contrib/pngsuite" ] || die "no unpacked libpng source with contrib/pngsuite at '$src'"

mkdir -p "$OUT/corpus" "$OUT/artifacts" "$OUT/libpng"
SAN=(-g -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined)
say "building libpng from $src with the sanitizers"
cp "$src/scripts/pnglibconf.h.prebuilt" "$OUT/libpng/pnglibconf.h"
objs=()
pids=()
for c in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite pngwtran pngwutil; do
    rm -f "$OUT/libpng/$c.o"
    clang "${SAN[@]}" -fsanitize=fuzzer-no-link -I"$OUT/libpng" -I"$src" -c "$src/$c.c" -o "$OUT/libpng/$c.o" &
    pids+=($!)
    objs+=("$OUT/libpng/$c.o")
done
# Each compile is waited for by its pid: a bare wait would report success for a failed one.
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ $failed -eq 0 ] || die "compiling libpng failed"
say "building $OUT/png_decode_fuzz"
# shellcheck disable=SC2046
clang++ -std=c++17 "${SAN[@]}" -fsanitize=fuzzer -I"$OUT/libpng" -I"$src" -I"$ROOT/platforms/win32/widget" \
    "$ROOT/platforms/win32/widget/png_decode.cpp" "$ROOT/tests/fuzz/png_decode_fuzz.cpp" "${objs[@]}" \
    $(pkg-config --libs zlib) -o "$OUT/png_decode_fuzz"

# Seeds are read in place; new inputs go to the first (writable) corpus directory.
# libpng's messages go to the target's stderr, closed here (-close_fd_mask=2): libFuzzer
# and the sanitizers report on a copy of it.
# Allocations above 256 MiB fail (libpng then takes its out-of-memory paths): the
# crashers with huge ancillary chunks would otherwise reserve 1 GiB on every run.
seeds=("$src/contrib/pngsuite" "$src/contrib/pngsuite/interlaced" "$src/contrib/testpngs"
       "$src/contrib/testpngs/crashers")
say "running for ${SECONDS_TO_RUN} s, seeded with ${seeds[*]}"
# Only what this run finds counts; inputs of earlier runs stay in artifacts for study.
stamp=$OUT/run.stamp
touch "$stamp"
# libFuzzer stops itself after max_total_time; the outer limit covers a run that hangs
# beyond it (in its exit-time leak check, say).
set +e
(cd "$OUT" && timeout -k 30 $((SECONDS_TO_RUN + 300)) env ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=256 UBSAN_OPTIONS=print_stacktrace=1 \
    ./png_decode_fuzz -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$OUT/artifacts/" -print_final_stats=1 -close_fd_mask=2 \
    "$OUT/corpus" "${seeds[@]}") >"$OUT/fuzz.log" 2>&1
status=$?
set -e
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' "$OUT/fuzz.log" | sed 's/^/fuzz-png: /' || true
grep -E '^#[0-9]+.*DONE' "$OUT/fuzz.log" | tail -1 | sed 's/^/fuzz-png: /' || true
findings=$(find "$OUT/artifacts" -type f -newer "$stamp" | wc -l)
say "findings (crash, leak, timeout or out-of-memory inputs) in $OUT/artifacts: $findings"
if [ $status -ne 0 ] || [ "$findings" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|runtime error' "$OUT/fuzz.log" | head -20 >&2 || true
    die "the fuzzer stopped with status $status (log: $OUT/fuzz.log)"
fi
say "no findings"
