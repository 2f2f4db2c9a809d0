#!/usr/bin/env bash
# The Windows program under Wine on a virtual X server, with COM1 mapped to
# the pty of the Linux simulator: started in a working folder whose settings
# name COM1, it connects by itself and shows the live weight; Read Data writes
# the scale's memory with CR LF; the settings are saved in the ANSI code page;
# the working folder's name is not ASCII; Exit ends it. Then German through
# the Language menu: the program starts its new run and ends this one.
# Screenshots of both windows are kept.
#   window.sh TOOL SIMULATOR XWINDOW RUNDIR OUTDIR   (needs WINEPREFIX)
set -euo pipefail
source "$(dirname "$0")/winelib.sh"
tool=$(realpath "$1") simulator=$2 xwindow=$3 rundir=$4 outdir=$5

newworkfolder "$rundir"
trap stopwine EXIT

startsimulator "$simulator" --records 3 --weight 1234 --decimals 2
mapcom1 "$port"
# A working folder, which is the output folder too, whose name is not ASCII,
# as under C:\Users\Müller; the settings file is in the ANSI code page
# (windows-1252 here).
folder="$work/Müller"
mkdir "$folder"
mv "$work/qan.ico" "$work/locale" "$folder/"
printf '<settings><basic><language>en</language><unit>kg</unit><comport>COM1</comport><channel>05</channel><baudrate>9600</baudrate><folder>%s</folder></basic><extended/></settings>\n' \
    "$(windows "$folder")" | iconv -f UTF-8 -t WINDOWS-1252 >"$folder/qan-com.xml"

# Wine centres the window, which is wider than the other tests' screen.
startxvfb "$work" 1600x1200 || fail "no X server"
(cd "$folder" && exec wine "$tool") >"$work/stdout" 2>&1 &
program=$!
# The first start of a prefix takes a while.
"$xwindow" wait "$title" 90 || fail "no window titled \"$title\""
waitfor "line opened by the tool" "$work/scalesim.log" 30 || fail "the program did not connect by itself"
waitfor "^Weight: 12.34 \?kg" "$work/stdout" 20 || fail "no live weight"
import -window "$(window "$title")" "$outdir/window-wine.png" || fail "no screenshot"
echo "screenshot: $outdir/window-wine.png"

focuswindow() { xdotool windowfocus --sync "$(window "$1")"; }

# Read Data: the fourth element in the tab order, after the port, Connect and the channel.
focuswindow "$title"
xdotool key --delay 150 Tab Tab Tab space
for _ in $(seq 200); do
    csv=$(find "$folder" -maxdepth 1 -name '20*.csv' | head -n1)
    [ -n "$csv" ] && grep -q "^data saved in" "$work/stdout" && break
    sleep 0.1
done
[ -n "$csv" ] || fail "Read Data wrote no file"
[ "$(wc -l <"$csv")" = 3 ] || fail "not the 3 records in $csv"
[ "$(grep -c $'\r$' "$csv")" = 3 ] || fail "a row does not end in CR LF"

# Settings, Save Current Settings as default.
focuswindow "$title"
xdotool key --delay 150 alt Down Return
waitfor "<comport>COM1</comport>" "$folder/qan-com.xml" 10 || fail "settings not saved"
grep -q $'M\xfcller</folder>' "$folder/qan-com.xml" || fail "the folder is not saved in the ANSI code page"
head -n1 "$folder/qan-com.xml" | grep -qF '<?xml version="1.0" encoding="windows-1252"?>' ||
    fail "the declaration does not name windows-1252: $(head -n1 "$folder/qan-com.xml")"
if command -v xmllint >/dev/null; then xmllint --noout "$folder/qan-com.xml" || fail "xmllint rejects the settings"; fi

# Settings, Exit (the last item: Up from the first goes round to it, however
# many items stand between): the process ends by itself.
focuswindow "$title"
xdotool key --delay 150 alt Down Up Return
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "still running after Exit"
wait "$program" || fail "exit status $?"
program=""
waitfor "line closed by the tool" "$work/scalesim.log" 5 || fail "the port was not released"

# German: the restart question, Yes, then a new run with German labels.
: >"$work/stdout"
(cd "$folder" && exec wine "$tool") >"$work/stdout" 2>&1 &
program=$!
"$xwindow" wait "$title" 60 || fail "no window on the second start"
choosegerman
answer "Restart recommended" Return
waitfor "^catalogue locale/de/" "$work/stdout" 60 || fail "no new run with the German catalogue"
"$xwindow" wait "$title" 60 || fail "no window after the restart"
grep -q "<language>de</language>" "$folder/qan-com.xml" || fail "language not saved"
grep -q $'<comport>&lt;bitte w\xe4hlen&gt;</comport>' "$folder/qan-com.xml" || fail "the German placeholder is not in the ANSI code page"
sleep 2
import -window "$(window "$title")" "$outdir/window-wine-de.png" || fail "no screenshot"
echo "screenshot: $outdir/window-wine-de.png"
"$xwindow" close "$title"
wineserver -w
echo "PASS"
