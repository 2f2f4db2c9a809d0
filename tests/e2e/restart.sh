#!/usr/bin/env bash
# The real program on a virtual X server: a first run in English turns to
# German through the Language menu and answers the restart question with Yes.
# The same process comes back as a new run that read the file just written:
# its restart question is German, so its labels and menu events are too.
# A screenshot of the German window is kept beside the test.
#   restart.sh TOOL XWINDOW RUNDIR OUTDIR
set -euo pipefail
tool=$1 xwindow=$2 rundir=$3 outdir=$4
source "$(dirname "$0")/../../scripts/lib/version.sh"
title=$(windowtitle)

work=$(mktemp -d)
server="" program=""
cleanup() {
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$work/stdout" 2>/dev/null || true; exit 1; }

command -v xdotool >/dev/null || fail "xdotool is missing: run scripts/install-deps"
cp "$rundir/qan.ico" "$work/"
cp -r "$rundir/locale" "$work/"

Xvfb -displayfd 3 -screen 0 1024x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb

window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true; }
# Settings, Help, Language: the second item of the third menu.
choosegerman() {
    xdotool windowfocus --sync "$(window "$title")"
    xdotool key --delay 150 alt Right Right Down Down Return
}
answer() {
    "$xwindow" wait "$1" 10 || fail "no question titled \"$1\""
    xdotool windowfocus --sync "$(window "$1")"
    xdotool key "$2"
}

(cd "$work" && exec "$tool" --kept-argument) >"$work/stdout" 2>&1 &
program=$!
"$xwindow" wait "$title" 30 || fail "no window titled \"$title\""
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
tr '\0' ' ' <"/proc/$program/cmdline" | grep -q -- "--kept-argument" || fail "the arguments were not passed on"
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

"$xwindow" close "$title"
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
status=0
wait "$program" || status=$?
program=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "PASS"
