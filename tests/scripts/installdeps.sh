#!/usr/bin/env bash
# scripts/install-deps with stand-ins for dpkg-query, apt-get and sudo: a
# package that only waits for another's trigger counts as installed, so
# nothing is installed for it; one that is removed, kept as configuration
# only, or unknown is installed, with apt told to wait for the locks; an
# update that fails while another apt holds its lock is tried again.
#   installdeps.sh
set -euo pipefail
script=$(dirname "$(realpath "$0")")/../../scripts/install-deps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# Every package is in state $STATE (want_status), but xvfb is in $XVFB;
# printed as the format asks, the whole status or its two fields.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
state=$STATE
[ "$last" = xvfb ] && state=$XVFB
[ "$state" = unknown ] && exit 1
case "$*" in
*'${Status}'*) printf '%s ok %s' "${state%_*}" "${state#*_}" ;;
*) printf '%s %s' "${state%_*}" "${state#*_}" ;;
esac
STUB
# The first update fails as though the lists were locked.
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$*" >>"$work/calls"
case "\$*" in *update*) [ -e "$work/locked" ] && { rm "$work/locked"; exit 100; } ;; esac
exit 0
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
printf '#!/bin/sh\n' >"$work/bin/sleep"
chmod +x "$work/bin"/*

status=0
while read -r state xvfb expected; do
    rm -f "$work/calls"
    touch "$work/locked"
    result=0
    STATE=$state XVFB=$xvfb PATH="$work/bin:$PATH" "$script" >/dev/null 2>&1 || result=$?
    calls=$(cat "$work/calls" 2>/dev/null || true)
    case $expected in
    nothing) [ -z "$calls" ] ;;
    xvfb)
        [ "$(grep -c "update" <<<"$calls")" -eq 2 ] &&
            grep -qx "apt-get -o DPkg::Lock::Timeout=600 install -y -qq xvfb" <<<"$calls"
        ;;
    esac && [ "$result" -eq 0 ] || { echo "FAIL: $state, xvfb $xvfb: status $result, calls: $calls"; status=1; }
done <<'CASES'
install_installed install_installed nothing
install_installed install_triggers-pending nothing
install_triggers-awaited install_installed nothing
install_installed hold_installed nothing
install_installed deinstall_config-files xvfb
install_installed install_half-configured xvfb
install_installed unknown xvfb
CASES
[ "$status" -eq 0 ] && echo "PASS"
exit $status
