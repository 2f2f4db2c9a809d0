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
