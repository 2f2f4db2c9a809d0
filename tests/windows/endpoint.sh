#!/usr/bin/env bash
# The live weight served by the Windows program under Wine, read from the
# Linux side: with the simulator on COM1 and liveport set, it listens on the
# loopback addresses only; curl gets /weight with the simulator's weight and a
# foreign Host its 403; the reply ends the connection at once; held
# connections and heads that never end keep no request out; /live sends the
# weight as its handshake ends and then each new one, and eight silent live
# clients give way to a new one once pinged. The Settings item switches it
# off and on. A port that a Linux
# program holds, and one the system keeps from the program, are refused with
# their causes.
#   endpoint.sh TOOL SIMULATOR XWINDOW RUNDIR   (needs WINEPREFIX)
set -euo pipefail
source "$(dirname "$0")/winelib.sh"
source "$(dirname "$0")/../e2e/http.sh"
tool=$(realpath "$1") simulator=$2 xwindow=$3 rundir=$4
for command in curl ss xdotool python3; do
    command -v "$command" >/dev/null || fail "$command is missing: run scripts/install-deps"
done

newworkfolder "$rundir"
trap stopwine EXIT

fifosimulator "$simulator" --weight 1234
mapcom1 "$port"
live=$(freeport) || fail "no free port"
printf '<settings><basic><language>en</language><unit>kg</unit><comport>COM1</comport><channel>01</channel><baudrate>9600</baudrate><folder>%s</folder><liveport>%s</liveport></basic><extended/></settings>\n' \
    "$(windows "$work")" "$live" >"$work/qan-com.xml"

startxvfb "$work" 1600x1200 || fail "no X server"
startprogram
waitfor "^serving on port $live" "$work/stdout" 30 || fail "not serving"
waitfor "^Weight: 12.34 \?kg" "$work/stdout" 30 || fail "no live weight"
url=http://127.0.0.1:$live

# Wine's sockets are the system's: on the loopback addresses, and nowhere else.
loopbackonly

servesweight 12.34
reply=$(ask -H "Host: evil.example:$live" "$url/weight")
{ [[ "$reply" == 403* ]] && [[ "$reply" != *weight\"* ]]; } || fail "a foreign Host: $reply"

# The reply's end is the connection's (Winsock's half close).
readstoend
# Sixteen connections that send nothing, and sixteen heads that never end,
# hold no one out: each request takes the place of the oldest.
hold 16
hold 16 'GET /weight HTTP/1.1\r\n'
sleep 0.5
for i in $(seq 5); do
    [[ "$(ask "$url/weight")" == 200* ]] || fail "request $i while 32 connections are held"
done
release

# /live: the weight as the handshake ends, then the next one as it comes.
follow 3 "$work/live" "$(websocket)\r\n"
sleep 1
scale weight 3000
wait "$reader" || true
exec 5>&-
head -n1 "$work/live" | grep -q "^HTTP/1.1 101 " || fail "/live: $(head -n1 "$work/live")"
grep -aq '{"weight":"12.34"' "$work/live" || fail "/live sent no weight"
grep -aq '{"weight":"30.00"' "$work/live" || fail "/live sent no new weight"

# Eight live clients that never answer: a ninth is refused and has them
# pinged, and a later one takes the place of the oldest, which owes its pong.
hold 8 "$(websocket)\r\n"
sleep 0.5
raw "$(websocket)\r\n" 1 | head -n1 | grep -q "^HTTP/1.1 503 " || fail "a ninth live client while eight are fresh"
# A ping unanswered for a second gives the place up.
sleep 1.5
raw "$(websocket)\r\n" 1 | head -n1 | grep -q "^HTTP/1.1 101 " || fail "a new live client after the pings"
release

# Settings, the live weight item (the fourth): off, then on again.
switchlive() {
    xdotool windowfocus --sync "$(window "$title")"
    xdotool key --delay 150 alt Down Down Down Down Return
}
switchlive
waitfor "^serving off" "$work/stdout" 10 || fail "not switched off"
[ -z "$(listening)" ] || fail "still listening on '$(listening)' when switched off"
switchlive
waitfor "^serving on port $live" "$work/stdout" 10 2 || fail "not switched on again"
ask "$url/weight" | grep -q '^200 {"weight":"30.00"' || fail "not served again: $(ask "$url/weight")"
"$xwindow" close "$title"
wait "$program" || fail "exit status $?"
program=""
wineserver -w

# refused PORT CAUSE [COMMAND...]: the program started (under COMMAND) with
# liveport PORT says CAUSE, and ends when its window is closed.
refused() {
    sed -i "s|<liveport>[0-9]*</liveport>|<liveport>$1</liveport>|" "$work/qan-com.xml"
    startprogram "${@:3}"
    waitfor "^not serving on port $1: $2" "$work/stdout" 30 || fail "not '$2': $(grep "serving" "$work/stdout")"
    "$xwindow" close "$title"
    wait "$program" || fail "exit status $?"
    program=""
    wineserver -w
}

# A port a Linux program listens on; the endpoint's own closes have left
# connections of that port waiting out their time, which do not hold it.
python3 -c 'import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
time.sleep(120)' "$live" &
extra=$!
for _ in $(seq 50); do [ -n "$(listening)" ] && break; sleep 0.1; done
refused "$live" "another program uses the port"
# A port the system keeps from this program: Windows refuses its excluded
# ranges with the same WSAEACCES that Wine gives for a port below 1024 to a
# process without the right, the root of a user namespace with its own
# wineserver.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
refused 80 "the system does not allow this port" unshare -r
echo "PASS"
