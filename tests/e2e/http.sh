# Sourced by the scripts that read the live weight endpoint: with curl and
# with requests sent byte for byte. The script sets work and live (the port).

# ask CURLARGUMENT...: the status, a blank and the body.
ask() { curl -s -m 5 -o "$work/body" -w '%{http_code}' "$@" && echo " $(cat "$work/body")"; }

# raw BYTES [SECONDS]: what the endpoint answers to BYTES, sent as they are,
# waiting at most SECONDS (2) for the end of the connection.
raw() {
    exec 4<>"/dev/tcp/127.0.0.1/$live"
    printf '%b' "$1" >&4
    timeout "${2:-2}" cat <&4 || true
    exec 4>&-
}

# websocket: the head of a WebSocket handshake for /live, for raw; the caller
# ends it (an Origin, then the empty line).
websocket() {
    printf %s "GET /live HTTP/1.1\r\nHost: localhost:$live\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
}

# listening: the addresses the endpoint listens on, sorted, each followed by a blank.
listening() { ss -Htln "sport = :$live" | awk '{print $4}' | sort | tr '\n' ' '; }

# loopbackonly: fails unless the endpoint listens on the loopback addresses
# and nowhere else.
loopbackonly() {
    local expected="127.0.0.1:$live "
    [ -e /proc/net/if_inet6 ] && expected="${expected}[::1]:$live "
    [ "$(listening)" = "$expected" ] || fail "listening on '$(listening)', not '$expected'"
}

# readstoend: fails unless a client that reads to the end of the stream has
# the reply well before the second the endpoint waits for its close.
readstoend() {
    local start elapsed
    start=$(date +%s%N)
    raw "GET /weight HTTP/1.1\r\nHost: localhost:$live\r\n\r\n" 5 | grep -q '"weight":' || fail "a reader to the end"
    elapsed=$((($(date +%s%N) - start) / 1000000))
    [ "$elapsed" -lt 900 ] || fail "a reader to the end waited ${elapsed} ms for it"
}

# hold N [BYTES]: N more connections to the endpoint, each sent BYTES (as
# printf's %b takes them), open until release.
held=()
hold() {
    local fd
    for _ in $(seq "$1"); do
        exec {fd}<>"/dev/tcp/127.0.0.1/$live"
        printf '%b' "${2:-}" >&"$fd"
        held+=("$fd")
    done
}
release() {
    local fd
    for fd in "${held[@]}"; do exec {fd}>&-; done
    held=()
}

# servesweight WEIGHT: fails unless /weight serves WEIGHT, untared, on
# 127.0.0.1 and, where the system has IPv6, on ::1.
servesweight() {
    local reply
    reply=$(ask "http://127.0.0.1:$live/weight")
    [ "$reply" = "200 $(printf '{"weight":"%s","tare":"0.00","unit":"kg","tared":false,"ready":true,"scale":"01","channel":"01","connected":true,"current":true}' "$1")" ] ||
        fail "/weight: $reply"
    if [ -e /proc/net/if_inet6 ]; then
        ask "http://[::1]:$live/weight" | grep -q "^200 {\"weight\":\"$1\"" || fail "not served on ::1"
    fi
}

# follow SECONDS FILE BYTES: a client on descriptor 5 that has sent BYTES (a
# handshake for /live), what it gets in SECONDS going into FILE in the
# background, from the process $reader.
follow() {
    exec 5<>"/dev/tcp/127.0.0.1/$live"
    printf '%b' "$3" >&5
    timeout "$1" cat <&5 >"$2" &
    reader=$!
}
