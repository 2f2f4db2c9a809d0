# Sourced by the scripts that run the program under Wine beside the tests' own
# helpers (tests/e2e/lib.sh): COM1 mapped to a simulator's pty, and the map
# taken back and Wine ended when the script ends (with stopall; the script's
# own process, extra, before Wine).
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

portmapped=""
stopwine() {
    stopextra
    [ -n "$portmapped" ] && wine reg delete 'HKLM\Software\Wine\Ports' /v COM1 /f >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    stopall
}

# startprogram [COMMAND...]: $tool under Wine in $work (under COMMAND), its
# output in $work/stdout, until its window shows.
startprogram() {
    : >"$work/stdout"
    (cd "$work" && exec "$@" wine "$tool") >"$work/stdout" 2>&1 &
    program=$!
    # The first start of a prefix takes a while.
    "$xwindow" wait "$title" 90 || fail "no window titled \"$title\""
}

# windows PATH: the path as the program under Wine names it.
windows() { echo "Z:${1//\//\\}"; }

# mapcom1 PTY: COM1 is PTY for the programs started from now on.
mapcom1() {
    wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$1" /f >/dev/null
    portmapped=1
    # Wine reads the port map when its server starts.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    # And writes it into the device link only once its services run, which
    # may be after the program opens COM1: the link is set here as well.
    ln -sfn "$1" "${WINEPREFIX:-$HOME/.wine}/dosdevices/com1"
}
