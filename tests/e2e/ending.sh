#!/usr/bin/env bash
# The real program ended from outside, against the scale simulator: SIGTERM
# or SIGHUP in the middle of a download (a logout, a shutdown) takes the
# window-close path, so the rows so far are in a rescue file and the port
# is released; with its output into `head -n 5` a whole download is saved;
# started with standard output closed, its window still appears.
#   ending.sh TOOL XWINDOW SIMULATOR RUNDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
tool=$1 xwindow=$2 simulator=$3 rundir=$4
records=80

command -v xdotool >/dev/null || fail "xdotool is missing: run scripts/install-deps"
newworkfolder "$rundir"
startxvfb "$work" || fail "no X server"

# A fresh simulator, output folder and settings file naming its port.
newrun() {
    rm -rf "$work/out" "$work/stdout"
    mkdir "$work/out"
    startsimulator "$simulator" --records "$records"
    printf '<settings><basic><language>en</language><unit>kg</unit><comport>%s</comport><channel>01</channel><baudrate>9600</baudrate><folder>%s</folder></basic><extended/></settings>\n' \
        "$port" "$work/out" >"$work/qan-com.xml"
}

# Waits for the connection, then presses Read Data: the port field has the
# focus, Connect, the channel and Read Data follow it.
startdownload() {
    "$xwindow" wait "$title" 30 || fail "no window titled \"$title\""
    waitfor "line opened by the tool" "$work/scalesim.log" 20 || fail "the program did not connect by itself"
    xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "^$title\$" | head -n1)"
    xdotool key Tab Tab Tab space
    waitfor "received read command" "$work/scalesim.log" 10 || fail "Read Data was not pressed"
}

# expectend SECONDS: the program ends by itself with status 0.
expectend() {
    for _ in $(seq $(($1 * 10))); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$program" 2>/dev/null && fail "still running"
    local status=0
    wait "$program" || status=$?
    program=""
    [ "$status" -eq 0 ] || fail "exit status $status"
}

rows() { tr -cd '\n' <"$1" | wc -c; }

for signal in TERM HUP; do
    newrun
    (cd "$work" && exec "$tool") >"$work/stdout" 2>&1 &
    program=$!
    startdownload
    waitfor "sent record" "$work/scalesim.log" 20 10 || fail "no records sent"
    kill -"$signal" "$program"
    expectend 10
    grep -qx "Exit" "$work/stdout" || fail "SIG$signal: not the close path"
    rescued=$(find "$work/out" -name '*-rescued.csv')
    [ -n "$rescued" ] || fail "SIG$signal: no rescue file"
    # Every record the program took is in the file; how far it got behind the
    # simulator's ten depends on the machine's load.
    taken=$(grep -c '^receivestring OK' "$work/stdout")
    [ "$taken" -ge 1 ] && [ "$(rows "$rescued")" -eq "$taken" ] ||
        fail "SIG$signal: $(rows "$rescued") rows in the rescue file, $taken records taken"
    waitfor "line closed by the tool" "$work/scalesim.log" 5 || fail "SIG$signal: the port was not released"
    echo "SIG$signal mid-download: $(rows "$rescued") rows rescued"
done

# Standard output into a reader that stops after five lines.
newrun
(cd "$work" && exec "$tool") > >(head -n 5 >"$work/head") 2>"$work/stderr" &
program=$!
startdownload
waitfor . "$work/head" 10 5 || fail "nothing reached head"
for _ in $(seq 300); do
    saved=$(find "$work/out" -name '*.csv' ! -name '*-rescued.csv' ! -name QAN-archive.csv)
    [ -n "$saved" ] || ! kill -0 "$program" 2>/dev/null && break
    sleep 0.1
done
kill -0 "$program" 2>/dev/null || fail "the program ended when its output closed"
[ -n "$saved" ] || fail "no download file"
[ "$(rows "$saved")" -eq "$records" ] || fail "$(rows "$saved") of $records rows saved"
"$xwindow" close "$title"
expectend 10
echo "output into head -n 5: $records rows saved"

# Standard output closed.
newrun
(cd "$work" && exec "$tool") >&- 2>"$work/stderr" &
program=$!
"$xwindow" wait "$title" 30 || fail "no window with standard output closed"
"$xwindow" close "$title"
expectend 10
echo "standard output closed: the window appeared"
echo "PASS"
