#!/usr/bin/env bash
# The printed weight typed into a real X11 program the tool does not
# control: xterm running `cat > FILE` has the focus and the simulator's print
# key arrives; FILE gets the weight and the line end. A Print while our own
# window is the active one, and a Print refused while a series is open, type
# nothing. Then a second run on a German layout with a German locale: the
# separator is the comma, and the minus and the unit come through the
# layout's own keys. Last, the keyboard's state changes nothing of what a
# raw terminal gets: not Caps Lock, not Ctrl or Alt held.
#   typing.sh TOOL XWINDOW SIMULATOR RUNDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
tool=$1 xwindow=$2 simulator=$3 rundir=$4
for command in xterm xdotool setxkbmap; do
    command -v "$command" >/dev/null || fail "$command is missing: run scripts/install-deps"
done

newworkfolder "$rundir"

fifosimulator "$simulator"

# settings EXTRA: connects by itself to the simulator, typing on, EXTRA keys in basic.
settings() { writesettings "$port" 01 "<typeweights>yes</typeweights>$1"; }

# runtool [ENV...]: the program with a live weight on show.
runtool() {
    : >"$work/stdout"
    (cd "$work" && exec env "$@" "$tool") >"$work/stdout" 2>&1 &
    program=$!
    "$xwindow" wait "$title" 30 || fail "no window titled \"$title\""
    waitfor "^Weight: " "$work/stdout" 20 || fail "no live weight"
}

endtool() {
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=""
}

# typedinto FILE [raw]: an xterm writing what is typed into it to FILE, with
# the focus; raw mode passes every byte a key makes (Ctrl+4 is ^\, not a
# SIGQUIT) and Enter as a CR.
typedinto() {
    [ -n "$extra" ] && kill "$extra" 2>/dev/null && wait "$extra" 2>/dev/null || true
    xterm -title typed-into -e sh -c '[ "$1" != raw ] || stty raw -echo; exec cat >"$0"' "$1" "${2:-}" &
    extra=$!
    focus "$(xdotool search --sync --onlyvisible --name '^typed-into$' | head -n1)"
}

focus() { xdotool windowfocus --sync "$1"; }

# saved N: until the journal has N rows.
saved() { journalrows "$1" 10 || fail "the journal has not got $1 rows"; }

# expectfile FILE TEXT: FILE comes to hold exactly TEXT.
expectfile() {
    for _ in $(seq 50); do
        [ "$(cat "$1" 2>/dev/null)" = "$2" ] && return 0
        sleep 0.1
    done
    fail "$1 holds \"$(cat "$1" 2>/dev/null)\", not \"$2\""
}

startxvfb "$work" || fail "no X server"

settings '<typeseparator>.</typeseparator>'
runtool
typedinto "$work/typed"
scale key print
saved 1
expectfile "$work/typed" "12.34"

# Our own window active: the row is written, nothing is typed.
focus "$(window "$title")"
scale key print
saved 2
waitfor "nothing typed: our window is the active one" "$work/stdout" 10 || fail "no word of our own window"
# A series open: the print is refused.
focus "$(xdotool search --onlyvisible --name '^typed-into$' | head -n1)"
scale key add
scale key print
scale key total
saved 4
scale key print
saved 5
expectfile "$work/typed" "$(printf '12.34\n12.34')"
grep -q '"12.34";"0.00"' "$work/QAN.csv" || fail "the journal lost the weight"
endtool

# The separator from the system's locale; the minus sits elsewhere on a
# German keyboard than on a US one.
setxkbmap -layout de || fail "no German layout"
scale weight -1234
settings '<typeunit>yes</typeunit><typeending>tab</typeending>'
runtool LC_NUMERIC=de_DE.UTF-8
typedinto "$work/german"
scale key print
saved 6
scale key print
saved 7
# The tabs are the ending; the line's end comes from us.
xdotool key Return
expectfile "$work/german" "$(printf -- '-12,34kg\t-12,34kg\t')"
endtool

scale weight 1234
settings '<typeseparator>.</typeseparator><typeunit>yes</typeunit>'
runtool
typedinto "$work/raw" raw
# Caps Lock on: the unit keeps its small letters.
xdotool key Caps_Lock
scale key print
saved 8
expectfile "$work/raw" "$(printf '12.34kg\r')"
# Ctrl held as the print comes: the weight waits for its release.
xdotool keydown Control_L
scale key print
saved 9
xdotool keyup Control_L
expectfile "$work/raw" "$(printf '12.34kg\r12.34kg\r')"
# Alt held past the bound: nothing typed, and the log says so.
xdotool keydown Alt_L
scale key print
saved 10
waitfor "nothing typed: keys held down: Alt" "$work/stdout" 10 || fail "no word of the held Alt"
xdotool keyup Alt_L
scale key print
saved 11
# The row is written before its keys go: the weight first, then the operator's key.
expectfile "$work/raw" "$(printf '12.34kg\r12.34kg\r12.34kg\r')"
# Caps Lock is on again after the weights: the operator's own key is a capital.
xdotool key a
expectfile "$work/raw" "$(printf '12.34kg\r12.34kg\r12.34kg\rA')"
endtool
echo "PASS"
