#!/usr/bin/env bash
# The live weight served by the real program against the simulator, read
# with curl: it listens on the loopback addresses only; /weight follows the
# simulator's weight, /journal gets the scale's Print, /live sends the weight
# as its handshake ends and then each new weight and journal row, answers a
# ping and a close, and closes on a frame too big or malformed and at the
# program's end; a foreign Host or Origin, oversized, malformed and
# slow requests get their 4xx and nothing of the state; held connections
# give their places to new ones, the live clients beyond eight get a 503.
#   endpoint.sh TOOL XWINDOW SIMULATOR RUNDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/http.sh"
tool=$1 xwindow=$2 simulator=$3 rundir=$4
for command in curl ss; do
    command -v "$command" >/dev/null || fail "$command is missing: run scripts/install-deps"
done

newworkfolder "$rundir"
fifosimulator "$simulator"
live=$(freeport) || fail "no free port"
origin=http://localhost:8069
writesettings "$port" 01 "<liveport>$live</liveport><liveorigins>$origin</liveorigins>"
starttool
waitfor "^serving on port $live" "$work/stdout" 10 || fail "not serving"
url=http://127.0.0.1:$live

loopbackonly

scale weight 2000
for _ in $(seq 50); do
    ask "$url/weight" | grep -q '"weight":"20.00"' && break
    sleep 0.1
done
servesweight 20.00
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
# Bare line feeds throughout are answered at once, not when the head's time runs out.
raw "GET /weight HTTP/1.1\nHost: localhost:$live\n\n" 1 | head -n1 | grep -q "^HTTP/1.1 400 " ||
    fail "a head with bare line feeds"
# The reply's end is the connection's.
readstoend

# HEAD is GET without the body; a listed origin's preflight is allowed to GET
# with the headers it names; a page of another site that sends no Origin
# gets nothing.
curl -s -m 5 -I -o "$work/headers" "$url/weight"
grep -q "^HTTP/1.1 200 " "$work/headers" || fail "HEAD: $(head -n1 "$work/headers")"
length=$(curl -s -m 5 "$url/weight" | wc -c)
grep -qi "^Content-Length: $length"$'\r'"\$" "$work/headers" || fail "HEAD's length is not GET's $length"
curl -s -m 5 -X OPTIONS -D "$work/headers" -o "$work/body" -H "Origin: $origin" \
    -H "Access-Control-Request-Method: GET" -H "Access-Control-Request-Headers: x-requested-with" "$url/weight"
for expected in "HTTP/1.1 204 " "Access-Control-Allow-Origin: $origin"$'\r' "Access-Control-Allow-Methods: GET"$'\r' \
    "Access-Control-Allow-Headers: x-requested-with"$'\r' "Access-Control-Max-Age: "; do
    grep -qiF "$expected" "$work/headers" || fail "the preflight lacks '$expected'"
done
[ ! -s "$work/body" ] || fail "the preflight has a body"
[[ "$(ask -X OPTIONS -H "Origin: https://evil.example" -H "Access-Control-Request-Method: GET" "$url/weight")" == 403* ]] ||
    fail "another origin's preflight"
[ "$(ask -H "Sec-Fetch-Site: cross-site" "$url/weight")" = "403 " ] || fail "a cross-site request without an Origin"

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
raw "$(printf %s "$handshake" | sed 's|HTTP/1.1|HTTP/1.0|')\r\n" 1 | head -n1 | grep -q "^HTTP/1.1 400 " ||
    fail "a handshake over HTTP/1.0"

# live FRAMES: in hex, what /live sends in 1 s after the handshake and FRAMES
# (a client's, masked with the key 0, as printf's %b takes them), and
# " ended" when it ended the connection within that time.
live() {
    exec 4<>"/dev/tcp/127.0.0.1/$live"
    printf '%b' "${handshake}\r\n$1" >&4
    local status=0
    timeout 1 cat <&4 >"$work/frames" || status=$?
    exec 4>&-
    od -An -v -tx1 "$work/frames" | tr -d ' \n'
    if [ "$status" -eq 0 ]; then echo " ended"; fi
}
mask='\x00\x00\x00\x00'
# A ping gets its pong, and the connection stays; the client's own messages
# are read and dropped.
reply=$(live "\x81\x82${mask}hi\x89\x84${mask}ping")
[[ "$reply" == *8a0470696e67 ]] || fail "a ping not answered by its pong: $reply"
# A close is answered with its code and the connection ended: 1000 is 03e8.
[[ "$(live "\x88\x82${mask}\x03\xe8")" == *880203e8\ ended ]] || fail "a close not answered by a close"
# A frame over 1 KiB gets close 1009 (03f1) as soon as its header is there,
# an unmasked one close 1002 (03ea).
[[ "$(live "\x81\xfe\x08\x00${mask}xyz")" == *880203f1\ ended ]] || fail "an oversized frame not closed with 1009"
[[ "$(live '\x81\x02hi')" == *880203ea\ ended ]] || fail "an unmasked frame not closed with 1002"
# Fragments in their order, the bound on the whole message, text in UTF-8:
# a continuation with no message begun and a new message while one is open
# get 1002, 1025 bytes in two fragments 1009, text or a close's reason that
# is not UTF-8 1007 (03ef).
[[ "$(live "\x80\x81${mask}x")" == *880203ea\ ended ]] || fail "a continuation with no message begun"
[[ "$(live "\x01\x81${mask}a\x81\x81${mask}b")" == *880203ea\ ended ]] || fail "a message while one is open"
[[ "$(live "\x01\xfe\x02\x00${mask}$(head -c 512 /dev/zero | tr '\0' a)\x80\xfe\x02\x01${mask}")" == *880203f1\ ended ]] ||
    fail "1025 bytes in two fragments"
[[ "$(live "\x81\x82${mask}\xc0\xaf")" == *880203ef\ ended ]] || fail "a text not in UTF-8"
[[ "$(live "\x88\x83${mask}\x03\xe8\xff")" == *880203ef\ ended ]] || fail "a close reason not in UTF-8"
# A message in fragments with a ping between them is taken, the ping answered.
reply=$(live "\x01\x81${mask}a\x89\x81${mask}p\x80\x81${mask}b")
[[ "$reply" == *8a0170 ]] || fail "a ping between fragments: $reply"

# /live follows: a new weight and the row of a Print, as they come.
follow 4 "$work/following" "${handshake}Origin: $origin\r\n\r\n"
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
hold 8 "${handshake}\r\n"
sleep 0.5
raw "${handshake}\r\n" 1 | head -n1 | grep -q "^HTTP/1.1 503 " || fail "a ninth live client"
release
# Sixteen connections that send nothing hold no one out: each request takes
# the place of the oldest.
hold 16
sleep 0.2
for _ in $(seq 5); do
    [[ "$(ask "$url/weight")" == 200* ]] || fail "a request while sixteen connections are held"
done
release
sleep 0.5

# Still serving, and the display still live.
ask "$url/weight" | grep -q '^200 {"weight":"30.00"' || fail "no longer serving"
# The program's end closes its live clients with 1001 (03e9).
follow 10 "$work/goingaway" "${handshake}\r\n"
sleep 0.5
closeandexpectexit
wait "$reader" || fail "the live client's connection did not end with the program"
exec 5>&-
[[ "$(od -An -v -tx1 "$work/goingaway" | tr -d ' \n')" == *880203e9 ]] || fail "no close 1001 at the program's end"
echo "PASS"
