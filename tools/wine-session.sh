# tools/wine-session.sh: the Windows environment that both test runners set up, sourced
# by tools/test.sh and tools/test32.sh. The caller sets BUILD, TOOLS and RUNNER (its name
# in messages); everything started here is stopped by process id when the caller exits.
WINESERVER=/usr/lib/wine/wineserver64

export WINEDEBUG=-all
# winedbg.exe=d: a crashing test fails at once instead of waiting in the debugger.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d;winealsa.drv=d;winedbg.exe=d"
export WINEARCH=win64

STARTED_PIDS=()
session_cleanup() {
    local status=$?
    set +e
    for f in "$TOOLS"/fixtures/*.sh; do
        [ -e "$f" ] || continue
        name=$(basename "$f" .sh)
        if declare -F "fixture_stop_$name" >/dev/null; then "fixture_stop_$name"; fi
    done
    [ -n "${WINEPREFIX:-}" ] && WINEPREFIX=$WINEPREFIX timeout 10 "$WINESERVER" -k 2>/dev/null
    for pid in "${STARTED_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    sleep 0.5
    for pid in "${STARTED_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; done
    exit $status
}
trap session_cleanup EXIT INT TERM

# An initialised 64-bit prefix is made once per build directory and loader, and copied
# for each run. Arguments: the template's name, the loader that initialises it (the one
# the run uses, so that wineboot starts its 32-bit helpers the way the tests will), and
# optionally a command that checks the new template before it is kept.
prepare_prefix() {
    local template=$BUILD/$1 loader=$2
    shift 2
    if [ ! -f "$template/.ready" ]; then
        echo "$RUNNER: initialising the Wine prefix template $(basename "$template") (once per build directory)"
        rm -rf "$template"
        mkdir -p "$template"
        WINEPREFIX=$template timeout 300 "$loader" wineboot -i >/dev/null 2>&1
        # Without a window manager, unmanaged windows stall about 2 s on every hide.
        WINEPREFIX=$template timeout 60 "$loader" reg add 'HKCU\Software\Wine\X11 Driver' \
            /v Managed /d N /f >/dev/null 2>&1
        WINEPREFIX=$template timeout 60 "$WINESERVER" -w
        if [ $# -gt 0 ]; then "$@" "$template"; fi
        touch "$template/.ready"
    fi
    export WINEPREFIX=$BUILD/wine-prefix
    rm -rf "$WINEPREFIX"
    cp -a "$template" "$WINEPREFIX"
}

# A display of our own, and a persistent wineserver for the run. Xvfb picks the free
# display number itself and writes it once it accepts connections, so that two runs
# started together never race for one number.
start_display_and_wineserver() {
    local number_file=$BUILD/xvfb-display display=
    rm -f "$number_file"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    STARTED_PIDS+=($!)
    for _ in $(seq 200); do
        display=$(head -n 1 "$number_file" 2>/dev/null)
        [ -n "$display" ] && break
        sleep 0.05
    done
    [ -n "$display" ] || { echo "$RUNNER: error: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$display"

    "$WINESERVER" -p -f >/dev/null 2>&1 &
    STARTED_PIDS+=($!)
}

# Each fixture file defines fixture_start_<name> and fixture_stop_<name>; starts
# export what the tests need (ports, paths) and add their processes to STARTED_PIDS.
start_fixtures() {
    local f
    for f in "$TOOLS"/fixtures/*.sh; do
        [ -e "$f" ] || continue
        # shellcheck source=/dev/null
        source "$f"
        "fixture_start_$(basename "$f" .sh)"
    done
}
