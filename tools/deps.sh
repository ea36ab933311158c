#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, and builds the third-party
# libraries for the Windows triplets from Debian source packages into a per-user cache.
#
# Usage: tools/deps.sh [--packages-only] TRIPLET...
#        tools/deps.sh --print-file TRIPLET
# TRIPLET is i686-w64-mingw32 and/or x86_64-w64-mingw32. For each triplet the script
# writes $CACHE/<triplet>/deps.cmake (CACHE below) and prints its path at the end.
# A component is rebuilt only when its Debian version, the compiler or this recipe
# changes; a warm run only reports "cached".
set -euo pipefail

readonly RECIPE=2
readonly SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly ROOT_DIR=$(cd "$SCRIPT_DIR/.." && pwd)
HOME=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
readonly CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/native-modules/deps
readonly JOBS=$(nproc 2>/dev/null || echo 2)
readonly OPENSSL_RUNTIME_PREFIX="C:/Program Files/OpenSSL"
readonly SRC_LIST=/etc/apt/sources.list.d/native-modules-deb-src.sources
readonly SRC_LIST_LEGACY=/etc/apt/sources.list.d/native-modules-deb-src.list

readonly PACKAGES=(
    mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    cmake ninja-build libz-mingw-w64-dev googletest
    wine wine64 xvfb xauth mosquitto mosquitto-clients openssl socat
    dpkg-dev make perl file binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    util-linux xz-utils patch
)

# Steps run as jobs in their own process group (job control on), so that an interrupt
# stops the whole step, compilers included, before its temporary tree is removed.
set -m
TMP_DIRS=()
STEP_PID=
on_exit() {
    local d
    for d in "${TMP_DIRS[@]}"; do rm -rf -- "$d" 2>/dev/null || true; done
}
on_signal() {
    trap - INT TERM HUP
    if [[ -n $STEP_PID ]]; then
        kill -TERM -- "-$STEP_PID" 2>/dev/null || true
        wait "$STEP_PID" 2>/dev/null || true
    fi
    printf 'deps: interrupted; nothing of the unfinished step is kept\n' >&2
    exit 130
}
trap on_exit EXIT
trap on_signal INT TERM HUP

say() { printf 'deps: %s\n' "$*"; }
die() { printf 'deps: error: %s\n' "$*" >&2; exit 1; }

usage() {
    cat >&2 <<'EOF'
usage: tools/deps.sh [--packages-only] TRIPLET...
       tools/deps.sh --print-file TRIPLET
TRIPLET: i686-w64-mingw32 | x86_64-w64-mingw32
EOF
    exit 2
}

# Runs a command with its output in LOG and returns its status. The command runs as a
# job so that errexit stays in force inside shell functions.
run_logged() {
    local log=$1 rc=0
    shift
    mkdir -p "$(dirname "$log")"
    ("$@") >"$log" 2>&1 </dev/null &
    STEP_PID=$!
    wait "$STEP_PID" || rc=$?
    STEP_PID=
    return "$rc"
}

# Runs a command with its output in LOG; on failure shows the end of the log and stops.
run_step() {
    local log=$1 what=$2
    shift 2
    say "$what"
    if ! run_logged "$log" "$@"; then
        {
            printf 'deps: FAILED: %s\n' "$what"
            printf -- '--- last 40 lines of %s ---\n' "$log"
            tail -n 40 "$log"
            printf -- '---\ndeps: %s failed; full log: %s\n' "$what" "$log"
        } >&2
        exit 1
    fi
}

# ---------------------------------------------------------------- packages

missing_packages() {
    local pkg status
    for pkg in "${PACKAGES[@]}"; do
        status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
        [[ $status == ii* ]] || printf '%s\n' "$pkg"
    done
}

APT_UPDATED=0
apt_update() {
    ((APT_UPDATED)) && return
    APT_UPDATED=1
    run_step "$CACHE/logs/apt-update.log" "updating the package lists (apt-get update)" \
        apt-get update
}

ensure_packages() {
    local missing
    mapfile -t missing < <(missing_packages)
    if ((${#missing[@]} == 0)); then
        say "Debian packages: all installed"
        return
    fi
    [[ $(id -u) == 0 ]] || die "missing packages (${missing[*]}) and not root: install them with apt-get"
    apt_update
    run_step "$CACHE/logs/apt-install.log" "installing ${missing[*]}" \
        env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    mapfile -t missing < <(missing_packages)
    ((${#missing[@]} == 0)) || die "still missing after apt-get install: ${missing[*]}"
}

# Prints "URI SUITE" for every configured index target of the given kind (deb, deb-src).
configured_targets() {
    apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE)' 2>/dev/null |
        awk -v kind="$1" '$1 == kind { uri = $2; sub(/\/+$/, "", uri); print uri, $3 }' | sort -u
}

# Writes deb-src stanzas for the deb stanzas of a deb822 file whose URI/suite pairs have
# no deb-src yet. HAVE is a newline-separated list of "URI SUITE" pairs to leave out.
deb822_src_stanzas() {
    awk -v have="$2" '
        BEGIN { n = split(have, h, "\n"); for (i = 1; i <= n; i++) if (h[i] != "") got[h[i]] = 1 }
        function reset() { types = uris = suites = comps = signed = enabled = ""; field = "" }
        function flush(   nu, ns, u, s, uri, list, i, j) {
            if (types ~ /(^|[ \t])deb([ \t]|$)/ && tolower(enabled) != "no" && uris != "") {
                nu = split(uris, u, /[ \t]+/); ns = split(suites, s, /[ \t]+/)
                for (i = 1; i <= nu; i++) {
                    uri = u[i]; sub(/\/+$/, "", uri); list = ""
                    for (j = 1; j <= ns; j++)
                        if (!((uri " " s[j]) in got)) list = list (list == "" ? "" : " ") s[j]
                    if (list == "") continue
                    printf "Types: deb-src\nURIs: %s\nSuites: %s\n", u[i], list
                    if (comps != "") printf "Components: %s\n", comps
                    if (signed != "") printf "Signed-By: %s\n", signed
                    print ""
                }
            }
            reset()
        }
        BEGIN { reset() }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { if (field == "signed-by") signed = signed "\n" $0; next }
        {
            c = index($0, ":"); field = tolower(substr($0, 1, c - 1)); val = substr($0, c + 1)
            gsub(/^[ \t]+|[ \t]+$/, "", val)
            if (field == "types") types = val
            else if (field == "uris") uris = val
            else if (field == "suites") suites = val
            else if (field == "components") comps = val
            else if (field == "signed-by") signed = val
            else if (field == "enabled") enabled = val
        }
        END { flush() }
    ' "$1"
}

# Writes deb-src lines for the one-line "deb" entries of a sources.list without deb-src.
legacy_src_lines() {
    awk -v have="$2" '
        BEGIN { n = split(have, h, "\n"); for (i = 1; i <= n; i++) if (h[i] != "") got[h[i]] = 1 }
        $1 == "deb" {
            line = $0; sub(/^deb/, "deb-src", line)
            i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
            uri = $i; sub(/\/+$/, "", uri)
            if (!((uri " " $(i + 1)) in got)) print line
        }
    ' "$1"
}

# Adds deb-src entries for the configured Debian suites that have none; the package
# lists are updated afterwards (once, together with a package install if one is due).
DEB_SRC_ADDED=0
add_deb_src() {
    local have new="" legacy=""
    have=$(configured_targets deb-src)
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        new=$(deb822_src_stanzas /etc/apt/sources.list.d/debian.sources "$have")
    fi
    if [[ -f /etc/apt/sources.list ]]; then
        legacy=$(legacy_src_lines /etc/apt/sources.list "$have")
    fi
    if [[ -n $new || -n $legacy ]]; then
        [[ $(id -u) == 0 ]] || die "no deb-src entry for the Debian suites and not root to add one"
        if [[ -n $new ]]; then
            say "adding deb-src entries for the Debian suites ($SRC_LIST)"
            printf '# Source packages for tools/deps.sh (apt-get source).\n%s\n' "$new" >"$SRC_LIST"
        fi
        if [[ -n $legacy ]]; then
            say "adding deb-src lines for the Debian suites ($SRC_LIST_LEGACY)"
            printf '# Source packages for tools/deps.sh (apt-get source).\n%s\n' "$legacy" >"$SRC_LIST_LEGACY"
        fi
        DEB_SRC_ADDED=1
    fi
}

ensure_source_index() {
    if ((DEB_SRC_ADDED)) || [[ -z $(apt-cache showsrc --only-source libpng1.6 2>/dev/null) ]]; then
        apt_update
    fi
    [[ -n $(apt-cache showsrc --only-source libpng1.6 2>/dev/null) ]] ||
        die "apt-cache knows no source package libpng1.6: check the deb-src entries in /etc/apt"
}

# ---------------------------------------------------------------- sources

# Versions of a source package known to apt, newest first.
source_versions() {
    local pkg=$1 v sorted=() i
    while read -r v; do
        for ((i = ${#sorted[@]}; i > 0; i--)); do
            dpkg --compare-versions "$v" gt "${sorted[i - 1]}" || break
            sorted[i]=${sorted[i - 1]}
        done
        sorted[i]=$v
    done < <(apt-cache showsrc --only-source "$pkg" 2>/dev/null |
        awk -v pkg="$pkg" '/^Package:/ { p = $2 } /^Version:/ && p == pkg { print $2 }' | sort -u)
    ((${#sorted[@]})) && printf '%s\n' "${sorted[@]}"
}

# Package version without the epoch, for directory names.
plain_version() { printf '%s\n' "${1#*:}"; }

# Newest modification time of the source indexes: a version that could not be fetched
# is tried again only after the package lists changed.
lists_stamp() {
    find /var/lib/apt/lists -maxdepth 1 -name '*_Sources*' -printf '%T@\n' 2>/dev/null | sort -n | tail -n 1
}

fetch_source_into() {
    local tmp=$1 pkg=$2 ver=$3
    cd "$tmp"
    apt-get source --only-source "$pkg=$ver"
    local dirs=()
    mapfile -t dirs < <(find . -mindepth 1 -maxdepth 1 -type d)
    ((${#dirs[@]} == 1)) || { echo "expected one unpacked directory, got: ${dirs[*]}"; exit 1; }
    mv "${dirs[0]}" unpacked
}

# Unpacks the newest fetchable version of a source package (Debian's patches applied)
# once, falling back to older versions the archive still serves. Sets SRC_DIR and SRC_VERSION.
ensure_source() {
    local pkg=$1 versions=() ver dir log tmp stamp unfetchable=$CACHE/src/unfetchable skipped=""
    mapfile -t versions < <(source_versions "$pkg")
    ((${#versions[@]})) || die "apt knows no source package $pkg (deb-src entries missing?)"
    mkdir -p "$CACHE/src"
    touch "$unfetchable"
    stamp=$(lists_stamp)
    for ver in "${versions[@]}"; do
        dir=$CACHE/src/$pkg-$(plain_version "$ver")
        if [[ -d $dir ]]; then
            SRC_DIR=$dir SRC_VERSION=$ver
            say "source $pkg $ver: cached ($dir)"
            [[ -z $skipped ]] || say "note: newer $pkg$skipped could not be fetched; tried again after the package lists change"
            return
        fi
        if grep -qxF "$pkg $ver $stamp" "$unfetchable"; then
            skipped+=" $ver"
            continue
        fi
        rm -rf "$CACHE/src/.tmp-$pkg-"*
        tmp=$(mktemp -d "$CACHE/src/.tmp-$pkg-XXXXXX")
        TMP_DIRS+=("$tmp")
        log=$CACHE/logs/src/$pkg-$(plain_version "$ver").log
        say "fetching and unpacking source package $pkg $ver"
        if run_logged "$log" fetch_source_into "$tmp" "$pkg" "$ver"; then
            mv "$tmp/unpacked" "$dir"
            rm -rf "$tmp"
            SRC_DIR=$dir SRC_VERSION=$ver
            say "source $pkg $ver: unpacked ($dir)"
            [[ -z $skipped ]] || say "note: newer $pkg$skipped could not be fetched; tried again after the package lists change"
            return
        fi
        rm -rf "$tmp"
        printf '%s %s %s\n' "$pkg" "$ver" "$stamp" >>"$unfetchable"
        skipped+=" $ver"
        say "warning: source package $pkg $ver could not be fetched (log: $log):"
        grep -E '^(E|Err):' "$log" | head -n 4 | sed 's/^/deps:   /' || true
    done
    die "no version of source package $pkg could be fetched (${versions[*]})"
}

# ---------------------------------------------------------------- components

# Per-triplet facts used by the builders.
set_triplet() {
    TRIPLET=$1
    case $TRIPLET in
        i686-w64-mingw32)
            TOOLCHAIN=$ROOT_DIR/cmake/toolchain-i686.cmake
            OPENSSL_TARGET=mingw
            OPENSSL_REVERTED_PATCHES=pic.patch
            TEST_FLAGS="-msse2 -mfpmath=sse"
            ;;
        x86_64-w64-mingw32)
            TOOLCHAIN=$ROOT_DIR/cmake/toolchain-x86_64.cmake
            OPENSSL_TARGET=mingw64
            OPENSSL_REVERTED_PATCHES=
            TEST_FLAGS=""
            ;;
        *) die "unknown triplet $TRIPLET" ;;
    esac
    [[ -f $TOOLCHAIN ]] || die "toolchain file $TOOLCHAIN is missing"
    local arch=${TRIPLET%%-*}
    arch=${arch/_/-}
    CC_ID=$(dpkg-query -W -f='${Package}=${Version} ' "gcc-mingw-w64-$arch-posix" "g++-mingw-w64-$arch-posix" \
        "binutils-mingw-w64-$arch" "mingw-w64-$arch-dev")
    CC_ID+="toolchain=$(sha256sum "$TOOLCHAIN" | cut -c1-16)"
}

# Builds one component into its keyed prefix, unless a finished build with the same key
# is there. The builder installs into $STAGE, which stands for $PREFIX and is moved there
# only when the builder and the check both succeeded.
#   component NAME LABEL VERSION KEY BUILDER CHECK
component() {
    local name=$1 label=$2 ver=$3 key=$4 builder=$5 check=$6
    PREFIX=$CACHE/$TRIPLET/$name-$(plain_version "$ver")
    if [[ -f $PREFIX/.deps-key && $(<"$PREFIX/.deps-key") == "$key" ]] && "$check" "$PREFIX" >/dev/null 2>&1; then
        say "$label $ver for $TRIPLET: cached"
        return
    fi
    mkdir -p "$CACHE/$TRIPLET"
    rm -rf "$CACHE/$TRIPLET/.tmp-$name-"*
    local tmp
    tmp=$(mktemp -d "$CACHE/$TRIPLET/.tmp-$name-XXXXXX")
    TMP_DIRS+=("$tmp")
    STAGE=$tmp/stage
    BUILD=$tmp/build
    LOGS=$CACHE/logs/$TRIPLET/$name-$(plain_version "$ver")
    mkdir -p "$STAGE" "$BUILD"
    rm -rf "$LOGS"
    say "building $label $ver for $TRIPLET (logs in $LOGS)"
    "$builder"
    run_step "$LOGS/check.log" "checking $label for $TRIPLET" "$check" "$STAGE"
    printf '%s\n' "$key" >"$STAGE/.deps-key"
    [[ ! -e $PREFIX ]] || mv "$PREFIX" "$tmp/old"
    mv "$STAGE" "$PREFIX"
    rm -rf "$tmp"
    say "$label $ver for $TRIPLET: built"
}

# Common cmake arguments for a cross build installed into $PREFIX.
cmake_cross_args() {
    printf '%s\n' -G Ninja "-DCMAKE_TOOLCHAIN_FILE=$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_INSTALL_PREFIX=$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include \
        -DCMAKE_INSTALL_BINDIR=bin
}

# Installs with DESTDIR and lifts $PREFIX out of it into $STAGE. Extra arguments go to
# cmake --install.
cmake_install_to_stage() {
    DESTDIR=$BUILD/destdir cmake --install "$BUILD/tree" "$@"
    cp -a "$BUILD/destdir$PREFIX/." "$STAGE/"
}

# --- zlib (Debian's static libz.a for mingw)
zlib_library() { printf '/usr/%s/lib/libz.a\n' "$TRIPLET"; }
ensure_zlib() {
    local ver
    ver=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)
    [[ -f $(zlib_library) && -f /usr/$TRIPLET/include/zlib.h ]] ||
        die "libz-mingw-w64-dev $ver does not provide $(zlib_library)"
    ZLIB_VERSION=$ver
    say "zlib $ver for $TRIPLET: from libz-mingw-w64-dev ($(zlib_library))"
}

# --- libpng
png_library_in() {
    local f
    for f in "$1/lib/libpng16.a" "$1/lib/libpng.a"; do
        [[ -f $f ]] && { printf '%s\n' "$f"; return 0; }
    done
    return 1
}
check_png() {
    [[ -f $1/include/png.h && -f $1/include/pnglibconf.h ]] && png_library_in "$1"
}
build_png() {
    local args
    mapfile -t args < <(cmake_cross_args)
    run_step "$LOGS/configure.log" "configuring libpng" \
        cmake -S "$PNG_SRC" -B "$BUILD/tree" "${args[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_FILES=ON \
        "-DZLIB_LIBRARY=$(zlib_library)" "-DZLIB_INCLUDE_DIR=/usr/$TRIPLET/include"
    run_step "$LOGS/build.log" "compiling libpng" cmake --build "$BUILD/tree" -j "$JOBS"
    run_step "$LOGS/install.log" "installing libpng" cmake_install_to_stage
}

# --- OpenSSL (static libssl/libcrypto, libraries only)
check_openssl() {
    [[ -f $1/include/openssl/ssl.h && -f $1/include/openssl/opensslv.h && -f $1/include/openssl/configuration.h &&
        -f $1/lib/libssl.a && -f $1/lib/libcrypto.a ]] || return 1
    grep -aqF "OPENSSLDIR: \"$OPENSSL_RUNTIME_PREFIX/ssl\"" "$1/lib/libcrypto.a" ||
        { echo "libcrypto.a does not look for its configuration in $OPENSSL_RUNTIME_PREFIX/ssl"; return 1; }
}
openssl_configure() {
    local src=$OPENSSL_SRC patch
    if [[ -n $OPENSSL_REVERTED_PATCHES ]]; then
        # Debian's pic.patch makes the 32-bit x86 assembler position-independent the ELF
        # way (GOT relocations), which COFF cannot represent: undo it in a private copy.
        src=$BUILD/src
        cp -a "$OPENSSL_SRC" "$src"
        for patch in $OPENSSL_REVERTED_PATCHES; do
            patch -d "$src" -p1 -R --dry-run <"$src/debian/patches/$patch"
            patch -d "$src" -p1 -R <"$src/debian/patches/$patch"
        done
    fi
    mkdir -p "$BUILD/obj"
    cd "$BUILD/obj"
    # The prefix is compiled in as the place of openssl.cnf, engines and providers on
    # the user's machine; the mingw default /usr/local means C:\usr\local, which any
    # user may create. Nothing is installed there from here.
    CC=gcc-posix CXX=g++-posix perl "$src/Configure" "$OPENSSL_TARGET" \
        no-shared no-tests "--cross-compile-prefix=$TRIPLET-" \
        "--prefix=$OPENSSL_RUNTIME_PREFIX" --libdir=lib
    perl configdata.pm --dump
}
openssl_install() {
    mkdir -p "$STAGE/include/openssl" "$STAGE/lib"
    cp "$OPENSSL_SRC"/include/openssl/*.h "$STAGE/include/openssl/"
    cp "$BUILD"/obj/include/openssl/*.h "$STAGE/include/openssl/"
    cp "$BUILD/obj/libssl.a" "$BUILD/obj/libcrypto.a" "$STAGE/lib/"
}
build_openssl() {
    run_step "$LOGS/configure.log" "configuring OpenSSL ($OPENSSL_TARGET)" openssl_configure
    run_step "$LOGS/build.log" "compiling OpenSSL (make build_libs -j$JOBS, a few minutes)" \
        make -C "$BUILD/obj" -j "$JOBS" build_libs
    run_step "$LOGS/install.log" "installing OpenSSL headers and static libraries" openssl_install
}

# --- libmosquitto (mosquitto.dll with its import library, TLS by the static OpenSSL)
readonly MOSQUITTO_LIBS="-lcrypt32 -lws2_32 -lgdi32 -ladvapi32 -luser32 -lkernel32"
# DLLs a mosquitto.dll may import: Windows system DLLs only, no compiler runtime.
readonly SYSTEM_DLLS="kernel32.dll advapi32.dll user32.dll gdi32.dll ws2_32.dll crypt32.dll msvcrt.dll bcrypt.dll"
mosquitto_dll_imports() {
    "$TRIPLET-objdump" -p "$1" | awk '/DLL Name:/ { print tolower($3) }' | sort -u
}
check_mosquitto() {
    local dll=$1/bin/mosquitto.dll imports bad="" d
    [[ -f $1/include/mosquitto.h && -f $1/lib/libmosquitto.dll.a && -f $dll ]] || {
        echo "missing files in $1"; ls -R "$1"; return 1
    }
    imports=$(mosquitto_dll_imports "$dll")
    echo "mosquitto.dll imports:" $imports
    for d in $imports; do
        [[ " $SYSTEM_DLLS " == *" $d "* || $d == api-ms-win-* ]] || bad+=" $d"
    done
    [[ -z $bad ]] || { echo "mosquitto.dll imports non-system DLLs:$bad"; return 1; }
    local want
    case $TRIPLET in i686-*) want="PE32 executable" ;; *) want="PE32+ executable" ;; esac
    [[ $(file -b "$dll") == "$want"* ]] || { file "$dll"; echo "not a $want"; return 1; }
    local exports
    exports=$("$TRIPLET-objdump" -p "$dll")
    [[ $exports == *"] mosquitto_lib_init"* && $exports == *"Name "*"mosquitto.dll"* ]] ||
        { echo "mosquitto.dll does not export mosquitto_lib_init under the name mosquitto.dll"; return 1; }
}
build_mosquitto() {
    local args
    mapfile -t args < <(cmake_cross_args)
    # CMake names a MinGW DLL lib<name>.dll; the DLL must be mosquitto.dll, also inside
    # its import library, so the prefix is dropped right after project().
    printf 'set(CMAKE_SHARED_LIBRARY_PREFIX "")\n' >"$BUILD/no-dll-prefix.cmake"
    run_step "$LOGS/configure.log" "configuring libmosquitto" \
        cmake -S "$MOSQUITTO_SRC" -B "$BUILD/tree" "${args[@]}" \
        "-DCMAKE_PROJECT_INCLUDE=$BUILD/no-dll-prefix.cmake" \
        -DWITH_TLS=ON -DWITH_TLS_PSK=ON -DWITH_EC=ON -DWITH_THREADING=OFF \
        -DWITH_BROKER=OFF -DWITH_CLIENTS=OFF -DWITH_APPS=OFF -DWITH_PLUGINS=OFF \
        -DDOCUMENTATION=OFF -DWITH_CJSON=OFF -DWITH_LIB_CPP=OFF \
        -DWITH_SRV=OFF -DWITH_STATIC_LIBRARIES=OFF -DWITH_DLT=OFF \
        -DOPENSSL_USE_STATIC_LIBS=TRUE "-DOPENSSL_ROOT_DIR=$OPENSSL_ROOT" \
        "-DOPENSSL_INCLUDE_DIR=$OPENSSL_ROOT/include" \
        "-DOPENSSL_SSL_LIBRARY=$OPENSSL_ROOT/lib/libssl.a" \
        "-DOPENSSL_CRYPTO_LIBRARY=$OPENSSL_ROOT/lib/libcrypto.a" \
        "-DSSL_EAY=$OPENSSL_ROOT/lib/libssl.a" "-DLIB_EAY=$OPENSSL_ROOT/lib/libcrypto.a" \
        "-DCMAKE_C_STANDARD_LIBRARIES=$MOSQUITTO_LIBS" \
        "-DCMAKE_SHARED_LINKER_FLAGS=-static-libgcc -static"
    run_step "$LOGS/build.log" "compiling libmosquitto" cmake --build "$BUILD/tree" -j "$JOBS"
    run_step "$LOGS/install.log" "installing libmosquitto" mosquitto_install
}
# The library's install rules leave out the import library.
mosquitto_install() {
    cmake_install_to_stage --strip
    rm -f "$STAGE/lib/pkgconfig/libmosquittopp.pc"
    install -m 644 "$BUILD/tree/lib/libmosquitto.dll.a" "$STAGE/lib/libmosquitto.dll.a"
}

# --- GoogleTest (static, from /usr/src/googletest)
check_gtest() {
    [[ -f $1/include/gtest/gtest.h && -f $1/include/gmock/gmock.h && -f $1/lib/libgtest.a &&
        -f $1/lib/libgtest_main.a && -f $1/lib/libgmock.a ]]
}
build_gtest() {
    local args
    mapfile -t args < <(cmake_cross_args)
    # Windows threads serve GoogleTest on MinGW; pthreads would add a libwinpthread import.
    run_step "$LOGS/configure.log" "configuring GoogleTest" \
        cmake -S /usr/src/googletest -B "$BUILD/tree" "${args[@]}" \
        -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON \
        "-DCMAKE_CXX_FLAGS=$TEST_FLAGS" "-DCMAKE_C_FLAGS=$TEST_FLAGS"
    run_step "$LOGS/build.log" "compiling GoogleTest" cmake --build "$BUILD/tree" -j "$JOBS"
    run_step "$LOGS/install.log" "installing GoogleTest" cmake_install_to_stage
}

# ---------------------------------------------------------------- per triplet

deps_file() { printf '%s/%s/deps.cmake\n' "$CACHE" "$1"; }

cmake_quote() { local s=${1//\\/\\\\}; printf '"%s"' "${s//\"/\\\"}"; }

write_deps_file() {
    local file tmp
    file=$(deps_file "$TRIPLET")
    tmp=$(mktemp "$file.XXXXXX")
    {
        printf '# Written by tools/deps.sh for %s; do not edit.\n' "$TRIPLET"
        printf 'set(DEPS_ZLIB_LIBRARY %s)\n' "$(cmake_quote "$(zlib_library)")"
        printf 'set(DEPS_PNG_ROOT %s)\n' "$(cmake_quote "$PNG_ROOT")"
        printf 'set(DEPS_PNG_LIBRARY %s)\n' "$(cmake_quote "$(png_library_in "$PNG_ROOT")")"
        printf 'set(DEPS_OPENSSL_ROOT %s)\n' "$(cmake_quote "$OPENSSL_ROOT")"
        printf 'set(DEPS_MOSQUITTO_ROOT %s)\n' "$(cmake_quote "$MOSQUITTO_ROOT")"
        printf 'set(DEPS_MOSQUITTO_IMPLIB %s)\n' "$(cmake_quote "$MOSQUITTO_ROOT/lib/libmosquitto.dll.a")"
        printf 'set(DEPS_MOSQUITTO_DLL %s)\n' "$(cmake_quote "$MOSQUITTO_ROOT/bin/mosquitto.dll")"
        printf 'set(DEPS_DUKTAPE_SRC %s)\n' "$(cmake_quote "$DUKTAPE_SRC")"
        printf 'set(DEPS_GTEST_ROOT %s)\n' "$(cmake_quote "$GTEST_ROOT")"
        printf 'set(DEPS_LIBPNG_SRC %s)\n' "$(cmake_quote "$PNG_SRC")"
    } >"$tmp"
    chmod 644 "$tmp"
    mv "$tmp" "$file"
}

build_triplet() {
    set_triplet "$1"
    local key_base="recipe=$RECIPE cc=$CC_ID"

    ensure_zlib

    component libpng1.6 libpng "$PNG_VERSION" \
        "$key_base libpng=$PNG_VERSION zlib=$ZLIB_VERSION" build_png check_png
    PNG_ROOT=$PREFIX

    component openssl OpenSSL "$OPENSSL_VERSION" \
        "$key_base openssl=$OPENSSL_VERSION target=$OPENSSL_TARGET reverted=$OPENSSL_REVERTED_PATCHES runtime=$OPENSSL_RUNTIME_PREFIX" build_openssl check_openssl
    OPENSSL_ROOT=$PREFIX

    component mosquitto libmosquitto "$MOSQUITTO_VERSION" \
        "$key_base mosquitto=$MOSQUITTO_VERSION openssl=[$(<"$OPENSSL_ROOT/.deps-key")]" build_mosquitto check_mosquitto
    MOSQUITTO_ROOT=$PREFIX

    component googletest GoogleTest "$GTEST_VERSION" \
        "$key_base googletest=$GTEST_VERSION flags=$TEST_FLAGS" build_gtest check_gtest
    GTEST_ROOT=$PREFIX

    write_deps_file
}

# ---------------------------------------------------------------- main

main() {
    local packages_only=0 print_file=0 triplets=() t
    while (($#)); do
        case $1 in
            --packages-only) packages_only=1 ;;
            --print-file) print_file=1 ;;
            -h | --help) usage ;;
            i686-w64-mingw32 | x86_64-w64-mingw32) triplets+=("$1") ;;
            *) printf 'deps: unknown argument: %s\n' "$1" >&2; usage ;;
        esac
        shift
    done

    if ((print_file)); then
        ((${#triplets[@]} == 1 && !packages_only)) || usage
        deps_file "${triplets[0]}"
        [[ -f $(deps_file "${triplets[0]}") ]] ||
            { say "not built yet: run tools/deps.sh ${triplets[0]}" >&2; exit 1; }
        return
    fi
    ((packages_only || ${#triplets[@]} > 0)) || usage

    mkdir -p "$CACHE/logs"
    exec 9>"$CACHE/.lock"
    if ! flock -n 9; then
        say "waiting for another tools/deps.sh run to finish"
        flock 9
    fi

    ((packages_only)) || add_deb_src
    ensure_packages
    ((packages_only)) && return
    ensure_source_index
    GTEST_VERSION=$(dpkg-query -W -f='${Version}' googletest)
    ensure_source libpng1.6
    PNG_SRC=$SRC_DIR PNG_VERSION=$SRC_VERSION
    ensure_source openssl
    OPENSSL_SRC=$SRC_DIR OPENSSL_VERSION=$SRC_VERSION
    ensure_source mosquitto
    MOSQUITTO_SRC=$SRC_DIR MOSQUITTO_VERSION=$SRC_VERSION
    ensure_source duktape
    DUKTAPE_VERSION=$SRC_VERSION
    DUKTAPE_SRC=$SRC_DIR/src
    [[ -f $DUKTAPE_SRC/duktape.c && -f $DUKTAPE_SRC/duktape.h && -f $DUKTAPE_SRC/duk_config.h ]] ||
        die "the duktape source package has no src/duktape.c, duktape.h, duk_config.h in $SRC_DIR"

    for t in "${triplets[@]}"; do
        build_triplet "$t"
    done
    for t in "${triplets[@]}"; do
        deps_file "$t"
    done
}

main "$@"
