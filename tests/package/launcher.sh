#!/usr/bin/env bash
# The launcher in a prefix of its own, with stand-ins for the program and
# the desktop's dialog tool: it starts the program in ~/QAN-Setup-Tool with
# the links made, and where that name is a file or a broken link it says
# so on standard error and, with a display, in a dialog; it never ends
# without a word.
#   launcher.sh LAUNCHER
set -euo pipefail
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/lib/qan-setup-tool" "$prefix/share/qan-setup-tool/locale" "$work/tools"
cp "$launcher" "$prefix/bin/qan-setup-tool"
touch "$prefix/share/qan-setup-tool/qan.ico"
printf '#!/bin/sh\npwd >"%s/ran"\n' "$work" >"$prefix/lib/qan-setup-tool/qan-setup-tool"
printf '#!/bin/sh\necho "$@" >"%s/dialog"\n' "$work" >"$work/tools/zenity"
chmod +x "$prefix/bin/qan-setup-tool" "$prefix/lib/qan-setup-tool/qan-setup-tool" "$work/tools/zenity"

status=0
while read -r kind display expected; do
    home=$work/home-$kind-$display
    mkdir "$home"
    case $kind in
    file) touch "$home/QAN-Setup-Tool" ;;
    dangling) ln -s "$home/gone" "$home/QAN-Setup-Tool" ;;
    linked) mkdir "$home/elsewhere" && ln -s "$home/elsewhere" "$home/QAN-Setup-Tool" ;;
    esac
    rm -f "$work/ran" "$work/dialog"
    result=0
    shown=$([ "$display" = yes ] && echo ":99" || true)
    errors=$(HOME=$home DISPLAY=$shown WAYLAND_DISPLAY= PATH="$work/tools:$PATH" "$prefix/bin/qan-setup-tool" 2>&1) ||
        result=$?
    verdict=""
    case $expected in
    runs)
        [ "$result" -eq 0 ] && [ "$(cat "$work/ran" 2>/dev/null)" = "$home/QAN-Setup-Tool" ] || verdict="did not run there"
        [ "$(readlink "$home/QAN-Setup-Tool/qan.ico")" = "$prefix/share/qan-setup-tool/qan.ico" ] || verdict="no icon link"
        [ -z "$errors" ] && [ ! -e "$work/dialog" ] || verdict="a message: $errors"
        ;;
    refuses)
        [ "$result" -ne 0 ] && [ ! -e "$work/ran" ] || verdict="started anyway (status $result)"
        grep -q "is not a folder" <<<"$errors" || verdict="nothing on standard error"
        if [ "$display" = yes ]; then
            grep -q "is not a folder" "$work/dialog" 2>/dev/null || verdict="no dialog"
        else
            [ ! -e "$work/dialog" ] || verdict="a dialog without a display"
        fi
        ;;
    esac
    [ -z "$verdict" ] || { echo "FAIL: $kind, display $display: $verdict"; status=1; }
done <<'CASES'
fresh yes runs
linked yes runs
file yes refuses
dangling yes refuses
file no refuses
CASES
[ "$status" -eq 0 ] && echo "PASS"
exit $status
