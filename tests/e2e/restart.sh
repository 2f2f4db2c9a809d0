#!/usr/bin/env bash
# The real program on a virtual X server: a first run in English turns to
# German through the Language menu and answers the restart question with Yes.
# The same process comes back as a new run that read the file just written:
# its restart question is German, so its labels and menu events are too.
# A screenshot of the German window is kept beside the test.
#   restart.sh TOOL XWINDOW RUNDIR OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
tool=$1 xwindow=$2 rundir=$3 outdir=$4

germanworkfolder "$rundir"
starttool -widgetcount
choosegerman
answer "Restart recommended" Return

# The new run says which catalogue it chose before it builds its window.
for _ in $(seq 300); do
    grep -q "^catalogue locale/de/" "$work/stdout" && break
    kill -0 "$program" 2>/dev/null || fail "the program ended instead of restarting"
    sleep 0.1
done
grep -q "^catalogue locale/de/" "$work/stdout" || fail "no new run with the German catalogue"
"$xwindow" wait "$title" 30 || fail "no window after the restart"
kill -0 "$program" 2>/dev/null || fail "the restarted program ended"
tr '\0' ' ' <"/proc/$program/cmdline" | grep -q -- "-widgetcount" || fail "the arguments were not passed on"
grep -q "<language>de</language>" "$work/qan-com.xml" || fail "language not saved"
grep -q "<comport>&lt;bitte wählen&gt;</comport>" "$work/qan-com.xml" || fail "port placeholder not saved"
# The start-up connect announces itself; the placeholder is no port to open.
grep -q "^Starting up, opening port" "$work/stdout" && fail "the new run connected by itself"
import -window "$(window "$title")" "$outdir/window-de.png" || fail "no screenshot"
echo "screenshot: $outdir/window-de.png"

# The German menu item is compared with its German text; the question is German.
choosegerman
answer "Neustart empfohlen" Escape
grep -q "<language>de</language>" "$work/qan-com.xml" || fail "language lost by the second change"

closeandexpectexit
echo "PASS"
