#!/bin/bash
# Makes the directory through which the i386 Wine loader runs under qemu-i386, its child
# processes included, and builds the preload library into it, and DIR/no32 beside it.
# Usage: tools/qemu32/make-launcher.sh DIR   (then run DIR/lib/wine/wine64 like wine64)
#
# Wine takes the loader of a child process from the directory of /proc/self/exe. So DIR
# holds real copies of both loaders (symbolic links would resolve back to /usr/lib/wine),
# a "wine" script that runs the i386 copy under qemu, the wineserver, and links to Wine's
# library and data folders at the places the loaders look for them.
set -euo pipefail
HERE=$(dirname "$(realpath "$0")")
DIR=$(realpath -m "${1:?usage: make-launcher.sh DIR}")
BIN=$DIR/lib/wine
QEMU=$(command -v qemu-i386) || { echo "test32: error: qemu-i386 is missing (package qemu-user)" >&2; exit 1; }

mkdir -p "$BIN" "$DIR/share"
if [ ! -f "$BIN/preload.so" ] || [ "$HERE/preload.c" -nt "$BIN/preload.so" ]; then
    # Runs on the signal stack and before Wine has set up %gs: no stack protector.
    gcc -m32 -shared -fPIC -O2 -fno-stack-protector -Wall -Wextra -o "$BIN/preload.so.new" \
        "$HERE/preload.c" -ldl -lpthread
    mv "$BIN/preload.so.new" "$BIN/preload.so"
fi
if [ ! -f "$DIR/no32" ] || [ "$HERE/no32.c" -nt "$DIR/no32" ]; then
    gcc -O2 -Wall -Wextra -o "$DIR/no32.new" "$HERE/no32.c"
    mv "$DIR/no32.new" "$DIR/no32"
fi
cp -p /usr/lib/wine/wine "$BIN/wine-i386"
cp -p /usr/lib/wine/wine64 "$BIN/wine64"
ln -sfn /usr/lib/wine/wineserver64 "$BIN/wineserver"
ln -sfn /usr/lib/i386-linux-gnu "$DIR/lib/i386-linux-gnu"
ln -sfn /usr/lib/x86_64-linux-gnu "$DIR/lib/x86_64-linux-gnu"
ln -sfn /usr/share/wine "$DIR/share/wine"

# argv[0] "wine" makes the loader name its children's loader $BIN/wine, this script.
# WINELOADERNOEXEC: the loader would re-exec itself, which the kernel refuses.
cat >"$BIN/wine.new" <<SCRIPT
#!/bin/sh
exec "$QEMU" -E LD_PRELOAD="$BIN/preload.so" -E WINELOADERNOEXEC=1 -0 wine "$BIN/wine-i386" "\$@"
SCRIPT
chmod +x "$BIN/wine.new"
mv "$BIN/wine.new" "$BIN/wine"
