# Shared by the end-to-end scripts; they set tool, title, work and program.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/version.sh"

fail() {
    echo "FAIL: $*"
    echo "--- program output:"; cat "$work/stdout" 2>/dev/null || true
    echo "--- simulator log:"; cat "$work/scalesim.log" 2>/dev/null || true
    exit 1
}

# waitfor PATTERN FILE SECONDS [COUNT]: until COUNT lines (1) of FILE match.
waitfor() {
    for _ in $(seq $(($3 * 10))); do
        [ "$(grep -c "$1" "$2" 2>/dev/null)" -ge "${4:-1}" ] && return 0
        sleep 0.1
    done
    return 1
}

# Closes the window the way a window manager does and checks that the
# program then ends by itself, cleanly, after saying "Exit".
closeandexpectexit() {
    "$xwindow" close "$title"
    for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$program" 2>/dev/null && fail "still running after its window was closed"
    local status=0
    wait "$program" || status=$?
    program=""
    [ "$status" -eq 0 ] || fail "exit status $status"
    grep -qx "Exit" "$work/stdout" || fail "no \"Exit\" on standard output"
}
