#!/usr/bin/env bash
# SIGTERM and SIGINT stop the runs without a window at once, also while a
# call holds up the loop: a download whose record (or, in delete mode, a live
# frame) is cut off half-way, a scan, and a scan on a line at the wrong
# speed. The rows taken are in the rescue file, a scan prints what it found
# and leaves the link on the selector's channel, and the status is 6; once
# the delete command went out it is 8, the delete unconfirmed.
#   stopping.sh TOOL SIMULATOR
set -euo pipefail
tool=$1 simulator=$2

source "$(dirname "$0")/headless.sh"

# awaitlog TEXT: until the simulator has logged TEXT (at most 15 s).
awaitlog() {
    for _ in $(seq 150); do grep -q -- "$1" "$work/scalesim.log" && return; sleep 0.1; done
    fail "the simulator never logged '$1'"
}

# start ARGS...: the tool in the background, without a display, in a fresh folder.
start() {
    rm -rf "$work/files" && mkdir -p "$work/files"
    (cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$tool" "$@") \
        >"$work/out" 2>"$work/err" &
    program=$!
}

# stop SIGNAL [STATUS]: sends it and waits for the tool, which ends with
# STATUS (6 unless given). The bound is far below what a held-up call waits
# (18 s, 69 s, a whole scan).
stop() {
    local started
    started=$(date +%s%N)
    kill -"$1" "$program"
    status=0
    wait "$program" || status=$?
    program=""
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    [ "$took" -lt 3000 ] || fail "SIGNAL $1 took $took ms"
    [ "$status" -eq "${2:-6}" ] || fail "SIGNAL $1 gave exit status $status, not ${2:-6}"
}

lastselect() { grep "received channel select" "$work/scalesim.log" | tail -n1 | sed 's/^ *[0-9.]* //'; }

# Read mode: record 4 of 5 is cut off half-way; the three before it are rescued.
startsim --rate 20 --records 5 --cut-after 3
start --read-data --port "$port" --folder "$work/files"
awaitlog "cut off"
sleep 0.5
stop TERM
[ "$(wc -l <"$work/out")" -eq 1 ] && grep -q -- "-rescued.csv$" "$work/out" || fail "no rescue file named"
[ "$(wc -l <"$(cat "$work/out")")" -eq 3 ] || fail "the rescue file lacks the 3 rows"

# Delete mode: the download is saved, the delete goes out once the scale is
# back at its live frames, then half a live frame while the memory is
# cleared. One live frame a second: that half comes before the next.
startsim --rate 1 --records 3 --delete-answer live
start --read-data --delete-after --port "$port" --folder "$work/files"
awaitlog "received delete command"
echo "cut 10" >&3
awaitlog "cut off"
sleep 0.5
stop INT 8
[ "$(wc -l <"$work/out")" -eq 1 ] && ! grep -q -- "-rescued.csv$" "$work/out" || fail "not the download file alone"
[ "$(wc -l <"$(cat "$work/out")")" -eq 3 ] || fail "the download file lacks the 3 rows"

# A scan: what was found before the signal, and the link back on channel 05.
startsim --rate 20 --channels 02:31
start --find-scales --port "$port" --channel 05
awaitlog "channel 04 has no scale"
stop TERM
[ "$(cat "$work/out")" = "02 31 12.34kg" ] || fail "not the scale found before the signal"
[ "$(lastselect)" = "received channel select 00#f05" ] || fail "not back on the selector's channel"

# A scan at the wrong speed: garbage keeps every channel listening its whole second.
startsim --rate 20 --baud 19200
start --find-scales --port "$port" --channel 05 --speed 9600
awaitlog "received at a different speed"
sleep 3
stop TERM
[ ! -s "$work/out" ] || fail "a scale found on a line at the wrong speed"
echo "PASS"
