#!/usr/bin/env bash
# The live weight served by the real program against the simulator, read
# with curl: it listens on the loopback addresses only; /weight follows the
# simulator's weight, /journal gets the scale's Print, /live sends the weight
# as its handshake ends and then each new weight and journal row; a foreign Host or Origin, oversized, malformed and
# slow requests get their 4xx and nothing of the state, and the connections
# beyond the bounds a 503.
#   endpoint.sh TOOL XWINDOW SIMULATOR RUNDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/http.sh"
tool=$1 xwindow=$2 simulator=$3 rundir=$4
for command in curl ss; do
    command -v "$command" >/dev/null || fail "$command is missing: run scripts/install-deps"
done

newworkfolder "$rundir"
mkfifo "$work/simin"
"$simulator" --stdin --log "$work/scalesim.log" <"$work/simin" >"$work/scalesim.out" 2>"$work/scalesim.err" &
simpid=$!
exec 3>"$work/simin"
waitfor . "$work/scalesim.out" 10 || fail "the simulator gave no port"
port=$(head -n1 "$work/scalesim.out")
scale() { echo "$*" >&3; }

freeport || fail "no free port"
origin=http://localhost:8069
printf '<settings><basic><language>en</language><unit>kg</unit><comport>%s</comport><channel>01</channel><baudrate>9600</baudrate><folder>%s</folder><liveport>%s</liveport><liveorigins>%s</liveorigins></basic><extended/></settings>\n' \
    "$port" "$work" "$live" "$origin" >"$work/qan-com.xml"
starttool
waitfor "^serving on port $live" "$work/stdout" 10 || fail "not serving"
url=http://127.0.0.1:$live

# On the loopback addresses, and nowhere else.
expected="127.0.0.1:$live "
[ -e /proc/net/if_inet6 ] && expected="${expected}[::1]:$live "
[ "$(listening)" = "$expected" ] || fail "listening on '$(listening)', not '$expected'"

scale weight 2000
for _ in $(seq 50); do
    ask "$url/weight" | grep -q '"weight":"20.00"' && break
    sleep 0.1
done
reply=$(ask "$url/weight")
[ "$reply" = '200 {"weight":"20.00","tare":"0.00","unit":"kg","tared":false,"ready":true,"scale":"01","channel":"01","connected":true,"current":true}' ] ||
    fail "/weight: $reply"
if [ -e /proc/net/if_inet6 ]; then
    ask "http://[::1]:$live/weight" | grep -q '^200 {"weight":"20.00"' || fail "not served on ::1"
fi
scale tare on
scale weight 1500
for _ in $(seq 50); do
    ask "$url/weight" | grep -q '"weight":"15.00","tare":"0.00","unit":"kg","tared":true' && break
    sleep 0.1
done
ask "$url/weight" | grep -q '"tared":true' || fail "the tare flag is not served: $(ask "$url/weight")"

[ "$(ask "$url/journal?after=0")" = '200 {"rows":[],"last":0}' ] || fail "a journal before any Print"
scale key print
waitfor "data saved in" "$work/stdout" 10 || fail "the Print wrote no row"
reply=$(ask "$url/journal?after=0")
[[ "$reply" =~ ^200\ \{\"rows\":\[\{\"row\":1,\"fields\":\[\"[0-9-]{10}\",\"[0-9:]{8}\",\"01\",\"15.00\",\"0.00\"\]\}\],\"last\":1\}$ ]] ||
    fail "/journal after the Print: $reply"
[ "$(ask "$url/journal?after=1")" = '200 {"rows":[],"last":1}' ] || fail "/journal?after=1"

# Cross-origin reads: only the listed origin gets its header.
curl -s -m 5 -D "$work/headers" -o /dev/null -H "Origin: $origin" "$url/weight"
grep -qi "^Access-Control-Allow-Origin: $origin"$'\r'"\$" "$work/headers" || fail "no CORS header for $origin"
for refused in "-H Host:evil.example:$live" "-H Host:localhost:$((live + 1))" "-H Origin:https://evil.example" \
    "-H Origin:null"; do
    # shellcheck disable=SC2086
    reply=$(ask $refused "$url/weight")
    { [[ "$reply" == 403* ]] && [[ "$reply" != *weight\"* ]]; } || fail "$refused: $reply"
done

# The bounds and the malformed.
long=$(head -c 3000 /dev/zero | tr '\0' a)
[[ "$(ask "$url/$long")" == 414* ]] || fail "a long request line"
[[ "$(ask -H "X-Long: $(head -c 9000 /dev/zero | tr '\0' a)" "$url/weight")" == 431* ]] || fail "long headers"
[[ "$(ask -X POST -d x "$url/weight")" == 405* ]] || fail "a POST"
[[ "$(ask -X GET -d x "$url/weight")" == 413* ]] || fail "a GET with a body"
[[ "$(ask "$url/nothing")" == 404* ]] || fail "an unknown path"
[[ "$(ask "$url/live")" == 426* ]] || fail "/live without the upgrade"
raw 'GARBAGE\r\n\r\n' | head -n1 | grep -q "^HTTP/1.1 400 " || fail "a malformed request line"
raw "GET /weight HTTP/1.1\r\nHost: localhost:$live\r\nX: a\nb\r\n\r\n" | head -n1 | grep -q "^HTTP/1.1 400 " ||
    fail "a bare line feed"
# A head that never ends is answered after 2 s and the connection closed.
start=$(date +%s%N)
raw "GET /weight HTTP/1.1\r\nHost: localhost:$live\r\n" 5 | head -n1 | grep -q "^HTTP/1.1 408 " || fail "a slow client"
elapsed=$((($(date +%s%N) - start) / 1000000))
[ "$elapsed" -lt 4000 ] || fail "the slow client was held ${elapsed} ms"

# /live: the handshake from the listed origin is answered with the weight;
# from another it is refused.
handshake=$(websocket)
raw "${handshake}Origin: $origin\r\n\r\n" 1 | tr -d '\0' >"$work/live" || true
head -n1 "$work/live" | grep -q "^HTTP/1.1 101 " || fail "/live from $origin: $(head -n1 "$work/live")"
grep -aq '{"weight":"15.00"' "$work/live" || fail "/live sent no weight"
raw "${handshake}Origin: https://evil.example\r\n\r\n" 1 | head -n1 | grep -q "^HTTP/1.1 403 " || fail "/live from another origin"

# /live follows: a new weight and the row of a Print, as they come.
exec 5<>"/dev/tcp/127.0.0.1/$live"
printf '%b' "${handshake}Origin: $origin\r\n\r\n" >&5
timeout 4 cat <&5 >"$work/following" &
reader=$!
sleep 0.5
scale weight 3000
sleep 0.5
scale key print
wait "$reader" || true
exec 5>&-
grep -aq '"weight":"30.00"' "$work/following" || fail "/live sent no new weight"
grep -aq '{"row":2,"fields":\["[0-9-]*","[0-9:]*","01","30.00","0.00"\]}' "$work/following" ||
    fail "/live sent no journal row"

# At most 8 live clients, and 16 connections besides: the next one gets 503.
clients=()
for _ in $(seq 8); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$live"
    printf '%b' "${handshake}\r\n" >&$fd
    clients+=("$fd")
done
sleep 0.5
raw "${handshake}\r\n" 1 | head -n1 | grep -q "^HTTP/1.1 503 " || fail "a ninth live client"
idle=()
for _ in $(seq 16); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$live"
    idle+=("$fd")
done
sleep 0.2
raw "GET /weight HTTP/1.1\r\nHost: localhost:$live\r\n\r\n" 1 | head -n1 | grep -q "^HTTP/1.1 503 " ||
    fail "a seventeenth connection"
for fd in "${clients[@]}" "${idle[@]}"; do exec {fd}>&-; done
sleep 0.5

# Still serving, and the display still live.
ask "$url/weight" | grep -q '^200 {"weight":"30.00"' || fail "no longer serving"
closeandexpectexit
echo "PASS"
