#!/usr/bin/env bash
# The real program, started in a fresh working folder on a virtual X server,
# shows its window under the right title, and closing that window ends the
# process cleanly, leaving nothing behind. A screenshot is kept beside the test.
#   window.sh TOOL XWINDOW RUNDIR OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
tool=$1 xwindow=$2 rundir=$3 outdir=$4

newworkfolder "$rundir"
starttool
kill -0 "$program" 2>/dev/null || fail "the program ended by itself"
import -window root "$outdir/window.png" || fail "no screenshot"
echo "screenshot: $outdir/window.png"

closeandexpectexit

for cwd in /proc/[0-9]*/cwd; do
    [ "$(readlink "$cwd" 2>/dev/null)" = "$work" ] && fail "a process is left in the working folder: $cwd"
done
echo "PASS"
