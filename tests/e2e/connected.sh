#!/usr/bin/env bash
# The real program against the scale simulator: started in a working folder
# whose settings file names the simulator's port, it connects by itself, and
# closing the window ends it and releases the port without sending anything.
#   connected.sh TOOL XWINDOW SIMULATOR RUNDIR OUTDIR
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
source "$(dirname "$0")/lib.sh"
tool=$1 xwindow=$2 simulator=$3 rundir=$4 outdir=$5
title="QAN-Setup-Tool v0.86"

work=$(mktemp -d)
program="" simpid=""
cleanup() {
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null || true
    [ -n "$simpid" ] && kill -TERM "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null || true
    stopxvfb || true
    rm -rf "$work"
}
trap cleanup EXIT

cp "$rundir/qan.ico" "$work/"
[ -d "$rundir/locale" ] && cp -r "$rundir/locale" "$work/"

"$simulator" --log "$work/scalesim.log" >"$work/scalesim.out" 2>"$work/scalesim.err" &
simpid=$!
waitfor . "$work/scalesim.out" 10 || fail "the simulator gave no port"
port=$(head -n1 "$work/scalesim.out")
printf '<settings><basic><language>en</language><unit>kg</unit><comport>%s</comport><channel>05</channel><baudrate>9600</baudrate><folder>%s</folder></basic><extended/></settings>\n' \
    "$port" "$work" >"$work/qan-com.xml"

startxvfb "$work" || fail "no X server"
(cd "$work" && exec "$tool") >"$work/stdout" 2>&1 &
program=$!
"$xwindow" wait "$title" 30 || fail "no window titled \"$title\""
waitfor "line opened by the tool" "$work/scalesim.log" 20 || fail "the program did not connect by itself"
sleep 1
import -window root "$outdir/connected.png" || fail "no screenshot"
echo "screenshot: $outdir/connected.png"

closeandexpectexit
waitfor "line closed by the tool" "$work/scalesim.log" 5 || fail "the port was not released"
# The start-up connect sends the selector's channel, saved or not, three times, and nothing else.
[ "$(grep -c "received channel select 00#f05" "$work/scalesim.log")" = 3 ] || fail "the channel was not sent three times"
[ "$(grep -c "received" "$work/scalesim.log")" = 3 ] || fail "the program sent something else to the scale"
echo "PASS"
