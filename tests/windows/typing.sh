#!/usr/bin/env bash
# The Windows program under Wine types the printed weight into Wine's own
# notepad: notepad has the focus, the simulator on COM1 sends the print key,
# and the weight and the line end land in notepad, which saves them with its
# keys; the file is compared.
#   typing.sh TOOL SIMULATOR XWINDOW RUNDIR   (needs WINEPREFIX)
set -euo pipefail
source "$(dirname "$0")/winelib.sh"
tool=$(realpath "$1") simulator=$2 xwindow=$3 rundir=$4
command -v xdotool >/dev/null || fail "xdotool is missing: run scripts/install-deps"

notepad=""
stopnotepad() {
    [ -n "$notepad" ] && kill "$notepad" 2>/dev/null || true
    stopwine
}
newworkfolder "$rundir"
trap stopnotepad EXIT

fifosimulator "$simulator"
mapcom1 "$port"
printf '<settings><basic><language>en</language><unit>kg</unit><comport>COM1</comport><channel>01</channel><baudrate>9600</baudrate><folder>%s</folder><typeweights>yes</typeweights><typeseparator>,</typeseparator></basic><extended/></settings>\n' \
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
notepad=$!
"$xwindow" wait "typed.txt - Notepad" 60 || fail "no notepad"
xdotool windowfocus --sync "$(window "typed.txt - Notepad")"
sleep 1
scale key print
waitfor "^data saved in" "$work/stdout" 20 || fail "the print wrote no row"
grep -q "nothing typed" "$work/stdout" && fail "nothing typed: $(grep "nothing typed\|typing failed" "$work/stdout")"

# Saved with notepad's own key.
sleep 1
xdotool windowfocus --sync "$(window "typed.txt - Notepad")"
xdotool key ctrl+s
for _ in $(seq 100); do [ -s "$work/typed.txt" ] && break; sleep 0.1; done
[ -s "$work/typed.txt" ] || fail "notepad saved nothing"
# Notepad may put a byte order mark in front.
typed=$(sed '1s/^\xef\xbb\xbf//' "$work/typed.txt" | od -An -c | tr -s ' ')
[ "$typed" = " 1 2 , 3 4 \r \n" ] || fail "notepad got \"$typed\", not 12,34 and the line end"
echo "PASS"
