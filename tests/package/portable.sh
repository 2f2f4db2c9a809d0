#!/usr/bin/env bash
# The packages the portable archive asks for bring every library its
# programs load: each library ldd names lies in a listed package or in one
# that a listed package depends on, as apt installs them. The guide's install
# line names the same packages as the list. Installs nothing.
#   portable.sh LIST GUIDE PROGRAM...
set -uo pipefail
list=$1 guide=$2
shift 2
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# What each installed package depends on, alternatives and all, without versions.
declare -A dependson=()
while read -r package depends; do
    dependson[$package]=$depends
done < <(dpkg-query -W -f='${Package} ${Depends}, ${Pre-Depends}\n' | sed -E 's/\([^)]*\)//g; s/:[a-z0-9]+//g; s/[,|]/ /g')

mapfile -t listed <"$list"
[ "${#listed[@]}" -gt 0 ] || fail "$list lists no package"
declare -A brought=()
pending=("${listed[@]}")
while [ "${#pending[@]}" -gt 0 ]; do
    package=${pending[-1]}
    unset 'pending[-1]'
    [ -n "${brought[$package]:-}" ] && continue
    brought[$package]=1
    for next in ${dependson[$package]:-}; do [ -n "${brought[$next]:-}" ] || pending+=("$next"); done
done

# The libraries each program loads, "PROGRAM PATH" a line.
loads=""
for program in "$@"; do
    lines=$(ldd "$program") || {
        fail "ldd cannot read $program"
        continue
    }
    grep -q "not found" <<<"$lines" && fail "$program: $(grep "not found" <<<"$lines" | tr -s ' \t' ' ')"
    loads+=$(sed -nE "s|.*=> (/[^ ]+) .*|$(basename "$program") \1|p" <<<"$lines")$'\n'
done

# The package of each, as dpkg knows the path under / or under /usr; kept by
# the path without /usr.
declare -A owner=()
variants=()
for path in $(awk 'NF { print $2 }' <<<"$loads" | sort -u); do variants+=("${path#/usr}" "/usr${path#/usr}"); done
while read -r line; do
    path=${line#*: }
    owner[${path#/usr}]=${line%%[:,]*}
done < <(dpkg-query -S "${variants[@]}" 2>/dev/null)

while read -r program path; do
    [ -n "$program" ] || continue
    package=${owner[${path#/usr}]:-}
    if [ -z "$package" ]; then
        fail "$path ($program) is in no package"
    elif [ -z "${brought[$package]:-}" ]; then
        fail "$program loads $path of $package, which no listed package brings"
    fi
done <<<"$loads"

# sudo apt install PACKAGE... in the guide's part on the portable archive.
named=$(grep -oE 'sudo apt install [a-z][a-z0-9 .+-]*' "$guide" | head -n1 | cut -d' ' -f4- | tr ' ' '\n' | sort -u)
[ "$named" = "$(sort -u "$list")" ] ||
    fail "the guide installs \"$(tr '\n' ' ' <<<"$named")\", the list is \"$(tr '\n' ' ' <"$list")\""

[ "$failed" = 0 ] && echo "PASS"
exit "$failed"
