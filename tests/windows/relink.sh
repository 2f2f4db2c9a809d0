#!/usr/bin/env bash
# The relink kit as a user takes it: unpacked, linked again with the Qt it
# names, and the program it makes starts and tells its version as the shipped one.
#   relink.sh KIT.zip PREFIX PROGRAM.exe   (WINEPREFIX: a prefix to use)
set -euo pipefail
kit=$1 prefix=$2 shipped=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/qan-relink-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
unzip -q "$kit" -d "$work"
folder=$(ls -d "$work"/qan-setup-tool-*-windows-relink)
# A user has no cache of the build machine: what the kit links comes with it.
! grep -qF "$(dirname "$prefix")" "$folder/relink.sh" || fail "relink.sh names the build machine's cache"
sh "$folder/relink.sh" "$prefix" || fail "relink.sh did not link"
export WINEDEBUG=-all
version() { wine "$1" --version 2>/dev/null | tr -d '\r'; }
relinked=$(version "$folder/qan-setup-tool.exe")
[ -n "$relinked" ] && [ "$relinked" = "$(version "$shipped")" ] ||
    fail "the relinked program says '$relinked'"
echo "relink kit: linked again, the program starts: $relinked"
