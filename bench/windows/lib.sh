# Sourced by the Windows benchmarks: the program under Wine on a virtual X
# server of its own, in a working folder whose settings may name COM1, which
# is mapped to the pty of the simulator. Sets tool, simulator, xwindow from
# the builds; everything started here ends with stopall.
#   source bench/windows/lib.sh [EXE]
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tests/windows/winelib.sh"
tool=$(realpath "${1:-$root/build/windows/app/qan-setup-tool.exe}")
simulator=$root/build/dev/tools/scalesim/qan-scalesim
xwindow=$root/build/dev/tests/e2e/qan-xwindow
rundir=$root/build/windows/run
[ -x "$simulator" ] && [ -x "$xwindow" ] || { echo "build the dev preset first" >&2; exit 1; }
[ -f "$tool" ] || { echo "no $tool: run scripts/windows/build" >&2; exit 1; }
export WINEPREFIX=${WINEPREFIX:-$root/build/windows/bench-wineprefix} WINEDEBUG=-all
"$root/scripts/windows/wineprefix" "$WINEPREFIX"

newworkfolder "$rundir"
trap stopwine EXIT
startxvfb "$work" 1600x1200 || fail "no X server"

# simulatoroncom1 ARGUMENTS...: a new simulator with these arguments on COM1.
simulatoroncom1() {
    if [ -n "$simpid" ]; then kill -TERM "$simpid" && wait "$simpid" 2>/dev/null || true; fi
    startsimulator "$simulator" "$@"
    mapcom1 "$port"
}

# settings PORT BAUD: the working folder's settings, English, naming PORT
# (nothing: no port) at BAUD, the working folder as the output folder.
settings() {
    printf '<settings><basic><language>en</language><unit>kg</unit><comport>%s</comport><channel>01</channel><baudrate>%s</baudrate><folder>Z:%s</folder></basic><extended/></settings>\n' \
        "$1" "$2" "${work//\//\\}" >"$work/qan-com.xml"
}

# startwindow: the program in the working folder, until its window shows.
startwindow() {
    : >"$work/stdout"
    (cd "$work" && exec wine "$tool") >"$work/stdout" 2>&1 &
    program=$!
    "$xwindow" wait "$title" 90 || fail "no window titled \"$title\""
}

# endwindow: closes the window and waits for the process.
endwindow() {
    "$xwindow" close "$title" || true
    for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=""
}

# pidsof: the program's process and its wineserver (the processes of this
# prefix whose command names them).
pidsof() {
    local pid
    for pid in $(pgrep -f "$(basename "$tool" | sed 's/\./\\./g')|wineserver"); do
        { tr "\0" "\n" <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$pid"
    done
    return 0
}
