#!/bin/bash
# Installs what the 32-bit test run needs from Debian: the i386 Wine loader (wine32:i386,
# of the very version of wine64), qemu-user, and a 32-bit C compiler for the preload.
set -euo pipefail

say() { printf 'test32: %s\n' "$*"; }
die() { printf 'test32: error: %s\n' "$*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
version_of() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }

installed wine64 || die "wine64 is missing: run tools/deps.sh first (make test installs it)"
wine_version=$(version_of wine64)

missing=()
installed qemu-user || missing+=(qemu-user)
installed gcc-multilib || missing+=(gcc-multilib)
if ! installed wine32:i386 || [ "$(version_of wine32:i386)" != "$wine_version" ]; then
    missing+=("wine32:i386=$wine_version" "libwine:i386=$wine_version")
fi
[ ${#missing[@]} -eq 0 ] && exit 0

[ "$(id -u)" = 0 ] || die "missing packages (${missing[*]}) and not root: install them with apt-get"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    say "adding the i386 package architecture"
    dpkg --add-architecture i386
fi
say "updating the package lists (apt-get update)"
apt-get update -qq >/dev/null
say "installing ${missing[*]}"
# The 32-bit loader shares the prefix and the wineserver of the installed wine64, so it is
# pinned to that version; apt must not replace the 64-bit packages on the way.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    die "apt-get install ${missing[*]} failed"
[ "$(version_of wine64)" = "$wine_version" ] || die "wine64 changed from $wine_version to $(version_of wine64)"
installed wine32:i386 && installed qemu-user && installed gcc-multilib || die "packages still missing after apt-get install"
