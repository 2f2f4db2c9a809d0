#!/usr/bin/env bash
# --read-data under Wine with no display, against the simulator on COM1: exit
# status 0, the file's path on standard output, its three rows ended by CR LF.
#   unattended.sh TOOL SIMULATOR   (needs WINEPREFIX)
set -euo pipefail
tool=$(realpath "$1") simulator=$(realpath "$2")
withsims=$(realpath "$(dirname "$0")/withsims.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/log" 2>/dev/null; exit 1; }

cd "$work"
status=0
env -u DISPLAY "$withsims" "$simulator" "--records 3" -- "$tool" --read-data --port COM1 --channel 05 \
    --folder "Z:${work//\//\\}" >"$work/out" 2>"$work/log" || status=$?
[ "$status" = 0 ] || fail "exit status $status"
csv=$(find "$work" -maxdepth 1 -name '20*.csv')
[ -n "$csv" ] || fail "no file written"
grep -qF "$(basename "$csv")" "$work/out" || fail "the path is not on standard output: $(cat "$work/out")"
[ "$(wc -l <"$csv")" = 3 ] && [ "$(grep -c $'\r$' "$csv")" = 3 ] || fail "not three rows ended by CR LF"
echo "PASS"
