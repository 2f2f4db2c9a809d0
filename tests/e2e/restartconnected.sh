#!/usr/bin/env bash
# The real program connected to the scale simulator turns to German and
# restarts. The new run keeps the process id; it must find the port free and
# connect to the same pseudo-terminal at once, not after a lock times out.
#   restartconnected.sh TOOL XWINDOW SIMULATOR RUNDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
tool=$1 xwindow=$2 simulator=$3 rundir=$4

germanworkfolder "$rundir"
startsimulator "$simulator"
writesettings "$port" 01
starttool
waitfor "line opened by the tool" "$work/scalesim.log" 20 || fail "the first run did not connect by itself"

# Yes to the restart.
choosegerman
answer "Restart recommended" Return

waitfor "^catalogue locale/de/" "$work/stdout" 30 || fail "no new run with the German catalogue"
"$xwindow" wait "$title" 30 || fail "no window after the restart"
kill -0 "$program" 2>/dev/null || fail "the restarted program ended"

# The port field has the focus and its placeholder selected: type the port, then Connect.
xdotool windowfocus --sync "$(window "$title")"
xdotool key ctrl+a
xdotool type --delay 20 "$port"
xdotool key Tab space
waitfor "^Connect/Disconnect pressed" "$work/stdout" 10 || fail "Connect was not pressed in the new run"
waitfor "line opened by the tool" "$work/scalesim.log" 5 2 || fail "the new run could not open the port at once"
waitfor "^Gewicht: " "$work/stdout" 5 || fail "the new run shows no weight"

closeandexpectexit
echo "PASS"
