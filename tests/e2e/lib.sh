# Shared by the end-to-end scripts and the package test. A script sets tool
# and xwindow (and program when it starts the program itself, extra when it
# starts a process of its own), then calls newworkfolder or workfolder;
# everything started through here ends with it.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/xvfb.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/version.sh"
title=$(windowtitle)
program="" simpid="" work="" extra=""

fail() {
    echo "FAIL: $*"
    echo "--- program output:"; cat "$work/stdout" 2>/dev/null || true
    echo "--- simulator log:"; cat "$work/scalesim.log" 2>/dev/null || true
    exit 1
}

# stopall: ends the script's own process, the program, the simulator and the
# X server, and removes the working folder.
stopall() {
    stopextra
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null || true
    stopsimulator
    stopxvfb || true
    [ -n "$work" ] && rm -rf "$work"
}

# stopextra: ends the script's own process, if any, without waiting for it.
stopextra() {
    [ -n "$extra" ] && kill "$extra" 2>/dev/null || true
    extra=""
}

# workfolder: a fresh working folder, $work; stopall runs at exit.
workfolder() {
    work=$(mktemp -d)
    trap stopall EXIT
}

# newworkfolder RUNDIR: workfolder with the icon and the catalogues of RUNDIR.
newworkfolder() {
    workfolder
    cp "$1/qan.ico" "$work/"
    [ -d "$1/locale" ] && cp -r "$1/locale" "$work/"
    return 0
}

# germanworkfolder RUNDIR: newworkfolder for a script that turns the program
# to German by keys: it needs xdotool and the catalogues.
germanworkfolder() {
    command -v xdotool >/dev/null || fail "xdotool is missing: run scripts/install-deps"
    [ -d "$1/locale" ] || fail "no catalogues in $1"
    newworkfolder "$1"
}

# stopsimulator: ends the simulator, if one runs; its fifo is closed first.
stopsimulator() {
    exec 3>&-
    if [ -n "$simpid" ]; then
        kill -TERM "$simpid" 2>/dev/null || true
        wait "$simpid" 2>/dev/null || true
    fi
    simpid=""
}

# startsimulator SIMULATOR [OPTION...]: a fresh scale simulator (the one
# before ends) on a new pseudo-terminal, logging to $work/scalesim.log; sets
# port.
startsimulator() {
    stopsimulator
    rm -f "$work/scalesim.log" "$work/scalesim.out"
    "$1" --log "$work/scalesim.log" "${@:2}" >"$work/scalesim.out" 2>"$work/scalesim.err" &
    simpid=$!
    simulatorport
}

# fifosimulator SIMULATOR [OPTION...]: startsimulator, the simulator driven
# by `scale COMMAND...` through a fifo on descriptor 3.
fifosimulator() {
    stopsimulator
    rm -f "$work/scalesim.log" "$work/scalesim.out" "$work/simin"
    mkfifo "$work/simin"
    "$1" --stdin --log "$work/scalesim.log" "${@:2}" <"$work/simin" >"$work/scalesim.out" 2>"$work/scalesim.err" &
    simpid=$!
    exec 3>"$work/simin"
    simulatorport
}
simulatorport() {
    waitfor . "$work/scalesim.out" 10 || fail "the simulator gave no port"
    port=$(head -n1 "$work/scalesim.out")
}
scale() { echo "$*" >&3; }

# freeport: a TCP port nothing listens on now.
freeport() {
    local candidate
    for _ in $(seq 20); do
        candidate=$((20000 + RANDOM % 20000))
        [ -z "$(ss -Htln "sport = :$candidate")" ] && echo "$candidate" && return 0
    done
    return 1
}

# writesettings PORT CHANNEL [BASIC]: an English settings file in $work that
# names PORT at 9600 baud, so the program connects by itself, and CHANNEL,
# and the further keys of the basic section BASIC holds as XML.
writesettings() {
    printf '<settings><basic><language>en</language><unit>kg</unit><comport>%s</comport><channel>%s</channel><baudrate>9600</baudrate><folder>%s</folder>%s</basic><extended/></settings>\n' \
        "$1" "$2" "$work" "${3:-}" >"$work/qan-com.xml"
}

# starttool [ARGUMENT...]: the program in $work on a new virtual X server,
# its output in $work/stdout, until its window shows.
starttool() {
    startxvfb "$work" || fail "no X server"
    (cd "$work" && exec "$tool" "$@") >"$work/stdout" 2>&1 &
    program=$!
    "$xwindow" wait "$title" 30 || fail "no window titled \"$title\""
}

# waitfor PATTERN FILE SECONDS [COUNT]: until COUNT lines (1) of FILE match.
waitfor() {
    for _ in $(seq $(($3 * 10))); do
        [ "$(grep -c "$1" "$2" 2>/dev/null)" -ge "${4:-1}" ] && return 0
        sleep 0.1
    done
    return 1
}

# journalrows N SECONDS: until the journal in $work has N rows.
journalrows() {
    for _ in $(seq $(($2 * 10))); do
        [ "$(wc -l <"$work/QAN.csv" 2>/dev/null || echo 0)" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# window TITLE: the id of the visible window titled TITLE, if any.
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true; }

# choosegerman: Settings, View, Help, Language: the second item of the fourth menu.
choosegerman() {
    xdotool windowfocus --sync "$(window "$title")"
    xdotool key --delay 150 alt Right Right Right Down Down Return
}

# answer TITLE KEY: waits for the question titled TITLE and answers with KEY.
answer() {
    "$xwindow" wait "$1" 10 || fail "no question titled \"$1\""
    xdotool windowfocus --sync "$(window "$1")"
    xdotool key "$2"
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
