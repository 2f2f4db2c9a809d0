# Shared by the scripts that test the runs without a window: no X server, a
# working folder $work, the scale simulator on a fifo, and what a failure
# shows. A script sets simulator, and program when it starts the program in
# the background; both end at exit, and the folder goes.
work=$(mktemp -d)
program="" simpid=""

stopsim() {
    exec 3>&-
    if [ -n "$simpid" ]; then
        kill -TERM "$simpid" 2>/dev/null || true
        wait "$simpid" 2>/dev/null || true
    fi
    simpid=""
}
cleanup() {
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null || true
    stopsim
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- standard output:"; cat "$work/out" 2>/dev/null || true
    echo "--- standard error:"; cat "$work/err" 2>/dev/null || true
    echo "--- simulator log:"; cat "$work/sim.log" 2>/dev/null || true
    exit 1
}

# startsim ARGS...: a fresh simulator taking commands on descriptor 3; its
# port in $port.
startsim() {
    stopsim
    rm -f "$work/sim.out" "$work/sim.log" "$work/simin"
    mkfifo "$work/simin"
    "$simulator" --stdin --log "$work/sim.log" "$@" <"$work/simin" >"$work/sim.out" 2>/dev/null &
    simpid=$!
    exec 3>"$work/simin"
    for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
    port=$(head -n1 "$work/sim.out")
    [ -n "$port" ] || fail "the simulator gave no port"
}
