# Sourced by the demo, the end-to-end tests and the benchmarks.
# startxvfb FOLDER [SIZE]: starts a virtual X server (screen SIZE, 1024x900
# unless given) on a free display (it names the display in FOLDER/display), exports DISPLAY for the Qt programs started
# after it and sets XVFB_PID. The server does not reset when its last client
# leaves, so programs can come and go.
startxvfb() {
    Xvfb -displayfd 3 -screen 0 "${2:-1024x900}x24" -nolisten tcp -noreset 3>"$1/display" 2>/dev/null &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$1/display" ] && break
        sleep 0.1
    done
    [ -s "$1/display" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$1/display")" QT_QPA_PLATFORM=xcb
}

# stopxvfb: ends the server started by startxvfb, if any.
stopxvfb() {
    [ -n "${XVFB_PID:-}" ] || return 0
    kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
}
