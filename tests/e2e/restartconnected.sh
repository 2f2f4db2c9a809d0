#!/usr/bin/env bash
# The real program connected to the scale simulator turns to German and
# restarts. The new run keeps the process id; it must find the port free and
# connect to the same pseudo-terminal at once, not after a lock times out.
#   restartconnected.sh TOOL XWINDOW SIMULATOR RUNDIR
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
source "$(dirname "$0")/../e2e/lib.sh"
tool=$1 xwindow=$2 simulator=$3 rundir=$4
title=$(windowtitle)

work=$(mktemp -d)
program="" simpid=""
cleanup() {
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null || true
    [ -n "$simpid" ] && kill -TERM "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null || true
    stopxvfb || true
    rm -rf "$work"
}
trap cleanup EXIT

command -v xdotool >/dev/null || fail "xdotool is missing: run scripts/install-deps"
cp "$rundir/qan.ico" "$work/"
cp -r "$rundir/locale" "$work/"

"$simulator" --log "$work/scalesim.log" >"$work/scalesim.out" 2>"$work/scalesim.err" &
simpid=$!
waitfor . "$work/scalesim.out" 10 || fail "the simulator gave no port"
port=$(head -n1 "$work/scalesim.out")
printf '<settings><basic><language>en</language><unit>kg</unit><comport>%s</comport><channel>01</channel><baudrate>9600</baudrate><folder>%s</folder></basic><extended/></settings>\n' \
    "$port" "$work" >"$work/qan-com.xml"

startxvfb "$work" || fail "no X server"
(cd "$work" && exec "$tool") >"$work/stdout" 2>&1 &
program=$!
"$xwindow" wait "$title" 30 || fail "no window titled \"$title\""
waitfor "line opened by the tool" "$work/scalesim.log" 20 || fail "the first run did not connect by itself"

# Settings, Help, Language: the second item of the third menu; Yes to the restart.
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "^$title\$" | head -n1)"
xdotool key --delay 150 alt Right Right Down Down Return
"$xwindow" wait "Restart recommended" 10 || fail "no restart question"
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "^Restart recommended\$" | head -n1)"
xdotool key Return

waitfor "^catalogue locale/de/" "$work/stdout" 30 || fail "no new run with the German catalogue"
"$xwindow" wait "$title" 30 || fail "no window after the restart"
kill -0 "$program" 2>/dev/null || fail "the restarted program ended"

# The port field has the focus and its placeholder selected: type the port, then Connect.
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "^$title\$" | head -n1)"
xdotool key ctrl+a
xdotool type --delay 20 "$port"
xdotool key Tab space
waitfor "^Connect/Disconnect pressed" "$work/stdout" 10 || fail "Connect was not pressed in the new run"
waitfor "line opened by the tool" "$work/scalesim.log" 5 2 || fail "the new run could not open the port at once"
waitfor "^Gewicht: " "$work/stdout" 5 || fail "the new run shows no weight"

closeandexpectexit
echo "PASS"
