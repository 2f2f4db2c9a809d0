#!/usr/bin/env bash
# The end of the Windows session during a download, under Wine on a virtual
# X server: wineboot --end-session sends each program's top-level windows
# the session-end messages and ends the process once it has answered them,
# as Windows does. Both the window and --read-data must have written the
# rows received so far into a rescue file by then; --read-data ends with the
# cut-off status.
#   sessionend.sh TOOL SIMULATOR XWINDOW RUNDIR   (needs WINEPREFIX)
set -euo pipefail
source "$(dirname "$0")/winelib.sh"
tool=$(realpath "$1") simulator=$2 xwindow=$3 rundir=$4

newworkfolder "$rundir"
trap stopwine EXIT

# 300 records take about 20 s at 9600 baud.
startsimulator "$simulator" --records 300
mapcom1 "$port"
printf '<settings><basic><language>en</language><unit>kg</unit><comport>COM1</comport><channel>05</channel><baudrate>9600</baudrate><folder>%s</folder></basic><extended/></settings>\n' \
    "$(windows "$work")" >"$work/qan-com.xml"
startxvfb "$work" 1600x1200 || fail "no X server"

# endsession: once the download is under way, the session ends; the program
# must be gone within a few seconds, with a rescue file of some rows.
endsession() {
    waitfor "received read command" "$work/scalesim.log" 60 || fail "$1: no read command"
    sleep 3
    wine wineboot --end-session --shutdown
    for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$program" 2>/dev/null && fail "$1: still running after the session end"
    rescued=$(find "$work" -maxdepth 1 -name '20*-rescued.csv' | head -n1)
    [ -n "$rescued" ] && [ -s "$rescued" ] || fail "$1: no rescue file"
    rows=$(wc -l <"$rescued")
    [ "$rows" -gt 0 ] && [ "$rows" -lt 300 ] || fail "$1: $rows rows rescued"
    echo "$1: $rows rows rescued at the session end"
    rm -f "$work"/20*.csv
    : >"$work/scalesim.log"
}

(cd "$work" && exec wine "$tool" --read-data) >"$work/out" 2>"$work/err" &
program=$!
endsession "--read-data"
status=0
wait "$program" || status=$?
program=""
[ "$status" = 6 ] || fail "--read-data: exit status $status, not the cut-off 6"
grep -q -- "-rescued.csv" "$work/out" || fail "--read-data: the rescue file is not on standard output"

(cd "$work" && exec wine "$tool") >"$work/stdout" 2>&1 &
program=$!
"$xwindow" wait "$title" 90 || fail "no window titled \"$title\""
waitfor "line opened by the tool" "$work/scalesim.log" 30 || fail "the window did not connect by itself"
# Read Data: the fourth element in the tab order.
xdotool windowfocus --sync "$(window "$title")"
xdotool key --delay 150 Tab Tab Tab space
endsession "the window"
program=""
echo "PASS"
