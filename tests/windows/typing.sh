#!/usr/bin/env bash
# The Windows program under Wine types the printed weight into Wine's own
# notepad: notepad has the focus, the simulator on COM1 sends the print key,
# and the weight and the line end land in notepad, which saves them with its
# keys; the file is compared. The keyboard's state changes nothing: not Caps
# Lock on, not Ctrl held as the print comes (the weight waits for its
# release), not Alt held past the bound (nothing is typed, and said so).
#   typing.sh TOOL SIMULATOR XWINDOW RUNDIR   (needs WINEPREFIX)
set -euo pipefail
source "$(dirname "$0")/winelib.sh"
tool=$(realpath "$1") simulator=$2 xwindow=$3 rundir=$4
command -v xdotool >/dev/null || fail "xdotool is missing: run scripts/install-deps"

newworkfolder "$rundir"
trap stopwine EXIT

fifosimulator "$simulator"
mapcom1 "$port"
printf '<settings><basic><language>en</language><unit>kg</unit><comport>COM1</comport><channel>01</channel><baudrate>9600</baudrate><folder>%s</folder><typeweights>yes</typeweights><typeseparator>,</typeseparator><typeunit>yes</typeunit></basic><extended/></settings>\n' \
    "$(windows "$work")" >"$work/qan-com.xml"

startxvfb "$work" 1600x1200 || fail "no X server"
(cd "$work" && exec wine "$tool") >"$work/stdout" 2>&1 &
program=$!
# The first start of a prefix takes a while.
"$xwindow" wait "$title" 90 || fail "no window titled \"$title\""
waitfor "^Weight: 12.34 \?kg" "$work/stdout" 30 || fail "no live weight"

# Notepad on a file of its own, so its Save writes there without asking.
: >"$work/typed.txt"
wine notepad "$(windows "$work")\\typed.txt" >/dev/null 2>&1 &
extra=$!
"$xwindow" wait "typed.txt - Notepad" 60 || fail "no notepad"
xdotool windowfocus --sync "$(window "typed.txt - Notepad")"
sleep 1
# prints N: until the journal has N rows, which are written before the keys go.
prints() { journalrows "$1" 20 || fail "the print wrote no row"; }
scale key print
prints 1
waitfor "^data saved in" "$work/stdout" 20 || fail "the print wrote no row"
grep -q "nothing typed" "$work/stdout" && fail "nothing typed: $(grep "nothing typed\|typing failed" "$work/stdout")"
# Wine learns of a key from the X server through the focused program: it
# gets a second each time.
xdotool key Caps_Lock
sleep 1
scale key print
prints 2
xdotool keydown Control_L
sleep 1
scale key print
prints 3
xdotool keyup Control_L
# The weight goes once Wine has seen the release: before Alt comes down.
sleep 2
xdotool keydown Alt_L
sleep 1
scale key print
waitfor "nothing typed: keys held down: Alt" "$work/stdout" 30 || fail "no word of the held Alt"
# Alt let go alone opens notepad's menu, which Escape closes.
xdotool keyup Alt_L
xdotool key Escape
xdotool key Caps_Lock

# Saved with notepad's own key.
sleep 1
xdotool windowfocus --sync "$(window "typed.txt - Notepad")"
xdotool key ctrl+s
for _ in $(seq 100); do [ -s "$work/typed.txt" ] && break; sleep 0.1; done
[ -s "$work/typed.txt" ] || fail "notepad saved nothing"
# Notepad may put a byte order mark in front.
sed '1s/^\xef\xbb\xbf//' "$work/typed.txt" >"$work/got"
printf '12,34kg\r\n%.0s' 1 2 3 >"$work/expected"
cmp -s "$work/got" "$work/expected" ||
    fail "notepad got \"$(od -An -c "$work/got" | tr -s ' \n' ' ')\", not 12,34kg and the line end three times"
echo "PASS"
