# Shared by the scripts that publish to Debian's mosquitto: the broker and a
# subscriber, each started and ended by the script. A script sets b (the
# broker's folder, with mosquitto.conf) and plain (its plain listener's port)
# before starting them, and ends both at exit with stopsub and stopbroker.
brokerpid="" subpid="" subs=0
stopbroker() {
    [ -n "$brokerpid" ] && kill "$brokerpid" 2>/dev/null && wait "$brokerpid" 2>/dev/null || true
    brokerpid=""
}
stopsub() {
    [ -n "$subpid" ] && kill "$subpid" 2>/dev/null && wait "$subpid" 2>/dev/null || true
    subpid=""
}
startbroker() {
    mosquitto -c "$b/mosquitto.conf" 2>>"$b/stderr" &
    brokerpid=$!
    for _ in $(seq 50); do
        [ -n "$(ss -Htln "sport = :$plain")" ] && return 0
        sleep 0.1
    done
    fail "the broker did not start: $(cat "$b/stderr" "$b/mosquitto.log" 2>/dev/null)"
}
# startsub: a new subscriber to everything the program publishes, its lines
# in $b/sub.N; until the broker has its subscription.
startsub() {
    stopsub
    subs=$((subs + 1))
    mosquitto_sub -h 127.0.0.1 -p "$plain" -i "sub$subs" -q 1 -v -t 'qan/#' >"$b/sub.$subs" &
    subpid=$!
    waitfor " sub$subs [0-9] qan/#" "$b/mosquitto.log" 10 || fail "the subscriber did not subscribe"
}
# arrived N WHAT: until the script's `check` counts N messages arrived, for
# 15 s at most; it says why when a message is wrong.
arrived() {
    local got=0
    for _ in $(seq 150); do
        got=$(check) || fail "$2 messages: $got"
        [ "$got" -ge "$1" ] && return 0
        sleep 0.1
    done
    fail "$got of $1 $2 arrived"
}
