#!/usr/bin/env bash
# The package test leaves a copy of the tool already on the machine alone
# outside CI: with dpkg reporting one it skips, installing and removing
# nothing; in CI, and with no copy there, it goes on to install. dpkg-query,
# apt-get, dpkg and sudo are stand-ins here that fail every change, so a
# run that goes on stops at the install.
#   leavesinstalled.sh
set -euo pipefail
package=$(dirname "$(realpath "$0")")/package.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/packages"
touch "$work/packages/qan-setup-tool_0.86_amd64.deb" "$work/packages/qan-setup-tool-0.86-linux-x86_64.tar.gz"
for tool in apt-get dpkg; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
done
printf '#!/bin/sh\n[ "$1" = -n ] && shift\nexec "$@"\n' >"$work/bin/sudo"
# The state of the package as dpkg keeps it; none: dpkg has never heard of it.
printf '#!/bin/sh\n[ "$STATE" = none ] && exit 1\nprintf %%s "$STATE"\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin"/*

status=0
while read -r state ci expected; do
    rm -f "$work/calls"
    result=0
    output=$(STATE=$state CI=$ci PATH="$work/bin:$PATH" "$package" "$work/packages" "$work/xwindow" 2>&1) || result=$?
    calls=$(cat "$work/calls" 2>/dev/null || true)
    case $expected in
    skip) [ "$result" -eq 0 ] && grep -q "^SKIP: qan-setup-tool is on this machine" <<<"$output" && [ -z "$calls" ] ;;
    install) [ "$result" -ne 0 ] && grep -q "^apt-get install .*qan-setup-tool_0.86_amd64.deb" <<<"$calls" ;;
    esac || { echo "FAIL: $state, CI=$ci: expected $expected, got status $result; calls: $calls"; status=1; }
done <<'CASES'
installed - skip
config-files - skip
half-configured - skip
installed true install
not-installed - install
none - install
CASES
[ "$status" -eq 0 ] && echo "PASS"
exit $status
