#!/usr/bin/env bash
# The real program against the scale simulator: started in a working folder
# whose settings file names the simulator's port, it connects by itself, and
# closing the window ends it and releases the port without sending anything.
#   connected.sh TOOL XWINDOW SIMULATOR RUNDIR OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
tool=$1 xwindow=$2 simulator=$3 rundir=$4 outdir=$5

newworkfolder "$rundir"
startsimulator "$simulator"
writesettings "$port" 05
starttool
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
