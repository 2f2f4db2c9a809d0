#!/usr/bin/env bash
# The launcher in a prefix of its own, with stand-ins for the program and
# the desktop's dialog tool: it starts the program in ~/QAN-Setup-Tool with
# the links made, and where that name is a file or a broken link, or the
# program is missing, it says so on standard error and ends with a status
# no run of the program has. A dialog shows only for a start of the window
# with a display: a run without a window may have nobody to close it, as
# under a timer in a session with DISPLAY set.
#   launcher.sh LAUNCHER
set -euo pipefail
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
program=$prefix/lib/qan-setup-tool/qan-setup-tool
mkdir -p "$prefix/bin" "$prefix/lib/qan-setup-tool" "$prefix/share/qan-setup-tool/locale" "$work/tools"
cp "$launcher" "$prefix/bin/qan-setup-tool"
touch "$prefix/share/qan-setup-tool/qan.ico"
printf '#!/bin/sh\npwd >"%s/ran"\n' "$work" >"$program"
printf '#!/bin/sh\necho "$@" >"%s/dialog"\n' "$work" >"$work/tools/zenity"
chmod +x "$prefix/bin/qan-setup-tool" "$program" "$work/tools/zenity"

# The launcher's own failures; the program's statuses are 0 to 9.
launchfailed=10

status=0
case=0
while read -r kind display expected arguments; do
    case=$((case + 1))
    home=$work/home-$case
    mkdir "$home"
    case $kind in
    file) touch "$home/QAN-Setup-Tool" ;;
    dangling) ln -s "$home/gone" "$home/QAN-Setup-Tool" ;;
    linked) mkdir "$home/elsewhere" && ln -s "$home/elsewhere" "$home/QAN-Setup-Tool" ;;
    noprogram) chmod -x "$program" ;;
    esac
    rm -f "$work/ran" "$work/dialog"
    result=0
    shown=$([ "$display" = yes ] && echo ":99" || true)
    # shellcheck disable=SC2086 # the arguments are words of their own
    errors=$(HOME=$home DISPLAY=$shown WAYLAND_DISPLAY='' PATH="$work/tools:$PATH" \
        "$prefix/bin/qan-setup-tool" $arguments 2>&1) || result=$?
    chmod +x "$program"
    verdict=""
    case $expected in
    runs)
        [ "$result" -eq 0 ] && [ "$(cat "$work/ran" 2>/dev/null)" = "$home/QAN-Setup-Tool" ] || verdict="did not run there"
        [ "$(readlink "$home/QAN-Setup-Tool/qan.ico")" = "$prefix/share/qan-setup-tool/qan.ico" ] || verdict="no icon link"
        [ -z "$errors" ] && [ ! -e "$work/dialog" ] || verdict="a message: $errors"
        ;;
    refuses)
        why=$([ "$kind" = noprogram ] && echo "is missing" || echo "is not a folder")
        [ "$result" -eq "$launchfailed" ] && [ ! -e "$work/ran" ] || verdict="status $result"
        grep -q "$why" <<<"$errors" || verdict="nothing on standard error"
        if [ "$display" = yes ] && [ -z "$arguments" ]; then
            grep -q "$why" "$work/dialog" 2>/dev/null || verdict="no dialog"
        else
            [ ! -e "$work/dialog" ] || verdict="a dialog: $(cat "$work/dialog")"
        fi
        ;;
    esac
    [ -z "$verdict" ] || { echo "FAIL: $kind, display $display, arguments '$arguments': $verdict"; status=1; }
done <<'CASES'
fresh yes runs
linked yes runs
file yes refuses
dangling yes refuses
file no refuses
noprogram yes refuses
file yes refuses --read-data --delete-after
dangling yes refuses --find-scales --channel 05
file yes refuses --port /dev/ttyUSB0 --read-data
noprogram yes refuses --version
noprogram yes refuses --help
CASES
[ "$status" -eq 0 ] && echo "PASS"
exit $status
