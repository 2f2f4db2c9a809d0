# Shared by the scripts that test the runs without a window: no X server, a
# working folder $work, the scale simulator on a fifo, and what a failure
# shows. A script sets simulator, and program when it starts the program in
# the background; both end at exit, and the folder goes.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
workfolder

fail() {
    echo "FAIL: $*"
    echo "--- standard output:"; cat "$work/out" 2>/dev/null || true
    echo "--- standard error:"; cat "$work/err" 2>/dev/null || true
    echo "--- simulator log:"; cat "$work/scalesim.log" 2>/dev/null || true
    exit 1
}

# startsim ARGS...: a fresh simulator taking commands on descriptor 3; its
# port in $port.
startsim() { fifosimulator "$simulator" "$@"; }
