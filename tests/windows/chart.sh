#!/usr/bin/env bash
# The chart window of the Windows program under Wine, with COM1 mapped to the
# simulator: View, Chart and statistics opens it; it draws the live weight;
# Export chart... writes a PNG and an SVG of it through its file dialog, the
# names typed into the dialog's file name field as an operator types them.
#   chart.sh TOOL SIMULATOR XWINDOW RUNDIR   (needs WINEPREFIX)
set -euo pipefail
source "$(dirname "$0")/winelib.sh"
tool=$(realpath "$1") simulator=$2 xwindow=$3 rundir=$4
chart="Chart and statistics"

newworkfolder "$rundir"
trap stopwine EXIT

startsimulator "$simulator" --weight 1234 --decimals 2
mapcom1 "$port"
printf '<settings><basic><language>en</language><unit>kg</unit><comport>COM1</comport><channel>05</channel><baudrate>9600</baudrate><folder>%s</folder></basic><extended/></settings>\n' \
    "$(windows "$work")" >"$work/qan-com.xml"

startxvfb "$work" 1600x1200 || fail "no X server"
startprogram
waitfor "^Weight: 12.34 \?kg" "$work/stdout" 30 || fail "no live weight"

# View (the second menu), its only item.
xdotool windowfocus --sync "$(window "$title")"
xdotool key --delay 150 alt Right Down Return
"$xwindow" wait "$chart" 20 || fail "View, $chart opened no window"

# focuson TITLE: the keys go to that window. Wine passes the X focus on to
# the program a moment after X has it, and keys before then are lost.
focuson() {
    xdotool windowfocus --sync "$(window "$1")"
    sleep 0.5
}

# exportas NAME: Export chart... pressed, NAME typed into the file name field
# of its dialog, which has the focus when it opens, and Return. The window
# opens with the focus on the span, one Tab before the button; the dialog
# gives it back to the button.
exportas() {
    "$xwindow" wait "Export chart" 10 || fail "Export chart... opened no dialog"
    focuson "Export chart"
    xdotool type --delay 50 "$1"
    xdotool key Return
    for _ in $(seq 100); do
        [ -s "$work/$1" ] && [ -z "$(window "Export chart")" ] && return 0
        sleep 0.1
    done
    fail "the chart was not exported as $1"
}

focuson "$chart"
xdotool key --delay 150 Tab space
exportas chart.png
focuson "$chart"
xdotool key space
exportas chart.svg
[ -z "$(find "$work" -maxdepth 1 -name '.chart.*.tmp')" ] || fail "a temporary file is left"

# The drawing as the window drew it: the simulator's weight, not "No live weight yet".
grep -q '<desc>Live weight of scale #01: 12.34 kg, ready; ' "$work/chart.svg" ||
    fail "the SVG does not describe the live weight: $(grep -o '<desc>[^<]*' "$work/chart.svg")"
grep -q '<polyline points="[^"]*" fill="none" stroke="#00ff00"' "$work/chart.svg" ||
    fail "the SVG has no line of ready weights"
tail -c 8 "$work/chart.svg" | grep -q '</svg>' || fail "the SVG is not whole"
# The picture: a PNG of the chart's size, drawn (not one colour).
[ "$(head -c 8 "$work/chart.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "chart.png is no PNG"
read -r width height colours < <(identify -format '%w %h %k\n' "$work/chart.png")
[ "$width" -ge 480 ] && [ "$height" -ge 240 ] || fail "chart.png is ${width}x$height, smaller than the chart"
[ "$colours" -gt 2 ] || fail "chart.png holds $colours colours: nothing drawn"

# Closed, it keeps its place in the settings file; then the program ends with its window.
"$xwindow" close "$chart"
waitfor "<chartwindow>-\?[0-9]*,-\?[0-9]*,[0-9]*,[0-9]*</chartwindow>" "$work/qan-com.xml" 10 ||
    fail "the chart window's place is not saved: $(cat "$work/qan-com.xml")"
"$xwindow" close "$title"
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "still running after its window was closed"
status=0
wait "$program" || status=$?
program=""
[ "$status" -eq 0 ] || fail "exit status $status"
waitfor "line closed by the tool" "$work/scalesim.log" 5 || fail "the port was not released"
echo "PASS"
