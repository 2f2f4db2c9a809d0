#!/usr/bin/env bash
# Installs the Windows installer under Wine, starts the Start menu's program
# once, closes the window it shows, uninstalls, and checks that only the
# working folder stays.
#   installer.sh SETUP.exe XWINDOW   (WINEPREFIX: a prefix of its own, changed;
#   DISPLAY: an X server without a window manager)
set -euo pipefail
setup=$1 xwindow=$2
source "$(dirname "$0")/../../scripts/lib/version.sh"
title=$(windowtitle)
: "${WINEPREFIX:?}"
export WINEDEBUG=-all
user=$(wine cmd /c echo %USERNAME% 2>/dev/null | tr -d '\r')
home=$WINEPREFIX/drive_c/users/$user
program=$home/AppData/Local/Programs/QAN-Setup-Tool
link="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/QAN-Setup-Tool.lnk"
work=$home/QAN-Setup-Tool
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\QAN-Setup-Tool'
fail() { echo "FAIL: $*" >&2; exit 1; }

wine "$setup" /S
wineserver -w
for file in qan-setup-tool.exe start-qan-setup-tool.exe qan.ico NOTICES.txt uninstall.exe locale/de/LC_MESSAGES/qan-com.mo; do
    [ -e "$program/$file" ] || fail "not installed: $file"
done
[ -f "$link" ] || fail "no Start menu entry"
wine reg query "$key" /v DisplayName 2>/dev/null | grep -q "QAN-Setup-Tool" || fail "not listed with the installed apps"
wine reg query "$key" /v UninstallString >/dev/null 2>&1 || fail "no uninstaller listed"
wine reg query "$key" /v Publisher 2>/dev/null | grep -q "QAN scales" || fail "no publisher listed"

[ -e "$work" ] && fail "working folder made before the first start"
wine "$program/start-qan-setup-tool.exe"
"$xwindow" wait "$title" 60 || fail "the Start menu's program showed no window"
"$xwindow" close "$title"
wineserver -w
[ -f "$work/qan.ico" ] && [ -f "$work/locale/en/LC_MESSAGES/qan-com.mo" ] || fail "working folder not made on the first start"
echo operator > "$work/qan-com.xml"

wine "$program/uninstall.exe" /S
wineserver -w
for _ in $(seq 50); do [ -e "$program" ] || break; sleep 0.2; done
[ -e "$program" ] && fail "left behind: $(cd "$program" && find . | tr '\n' ' ')"
[ -e "$link" ] && fail "Start menu entry left behind"
wine reg query "$key" >/dev/null 2>&1 && fail "still listed with the installed apps"
[ "$(cat "$work/qan-com.xml")" = operator ] || fail "the working folder was not kept"
echo "installer: installed, started, uninstalled; the working folder kept"
