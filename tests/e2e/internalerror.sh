#!/usr/bin/env bash
# A failure that no mode handles ends the program with status 70 and a line
# that says what went wrong, never with an abort: here the working folder is
# gone before the start, so its path cannot be had.
#   internalerror.sh TOOL
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/err" 2>/dev/null; exit 1; }

for mode in "--read-data --port /dev/null" "--find-scales --port /dev/null" ""; do
    mkdir "$work/gone"
    status=0
    # shellcheck disable=SC2086
    (cd "$work/gone" && rmdir "$work/gone" && env -u DISPLAY QT_QPA_PLATFORM=offscreen "$tool" $mode) \
        >"$work/out" 2>"$work/err" </dev/null || status=$?
    [ "$status" = 70 ] || fail "'$mode': exit status $status, not 70"
    grep -q "^qan-setup-tool: stopped by an internal error: .*current path" "$work/err" ||
        fail "'$mode': no line says what went wrong"
done
echo PASS
