#!/usr/bin/env bash
# The real program, started in a fresh working folder on a virtual X server,
# shows its window under the right title, and closing that window ends the
# process cleanly, leaving nothing behind. A screenshot is kept beside the test.
#   window.sh TOOL XWINDOW RUNDIR OUTDIR
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
source "$(dirname "$0")/lib.sh"
tool=$1 xwindow=$2 rundir=$3 outdir=$4
title=$(windowtitle)

work=$(mktemp -d)
program=""
cleanup() {
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null || true
    stopxvfb || true
    rm -rf "$work"
}
trap cleanup EXIT

cp "$rundir/qan.ico" "$work/"
[ -d "$rundir/locale" ] && cp -r "$rundir/locale" "$work/"

startxvfb "$work" || fail "no X server"

(cd "$work" && exec "$tool") >"$work/stdout" 2>&1 &
program=$!
"$xwindow" wait "$title" 30 || fail "no window titled \"$title\""
kill -0 "$program" 2>/dev/null || fail "the program ended by itself"
import -window root "$outdir/window.png" || fail "no screenshot"
echo "screenshot: $outdir/window.png"

closeandexpectexit

for cwd in /proc/[0-9]*/cwd; do
    [ "$(readlink "$cwd" 2>/dev/null)" = "$work" ] && fail "a process is left in the working folder: $cwd"
done
echo "PASS"
