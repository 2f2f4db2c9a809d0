#!/usr/bin/env bash
# The version written out for people - in the README, the guide and the
# building notes, the man pages, the changelog, the AppStream release and
# the catalogues' headers - is the project version of the build; the
# program and the packages take theirs from the build itself.
#   versions.sh
set -uo pipefail
root=$(realpath "$(dirname "$0")/../..")
source "$root/scripts/lib/version.sh"
version=$(projectversion) || exit 1
failed=0

# expect every|newest FILE BEFORE AFTER: the versions found between the
# extended expressions BEFORE and AFTER in FILE, all of them or the first
# (the newest entry of a history), are the project version; there is one.
expect() {
    local found
    found=$(grep -oE "$3[0-9][0-9.]*[0-9]$4" "$root/$2" | sed -E "s/^$3//; s/$4\$//")
    [ "$1" = newest ] && found=$(head -n1 <<<"$found")
    if [ -z "$found" ]; then
        echo "FAIL: $2 names no version"
        failed=1
    elif grep -vqxF "$version" <<<"$found"; then
        echo "FAIL: $2 names version $(grep -vxF "$version" <<<"$found" | head -n1), the project is $version"
        failed=1
    fi
}

for page in README.md docs/guide.md docs/building.md; do
    expect every "$page" 'qan-setup-tool_' '_amd64'
    expect every "$page" 'qan-setup-tool-' '-linux'
done
expect every packaging/qan-setup-tool.1 '"qan-setup-tool ' '"'
expect every packaging/qan-scalesim.1 '"qan-setup-tool ' '"'
expect newest packaging/changelog '^qan-setup-tool \(' '\)'
expect newest packaging/example.qan_scales.SetupTool.metainfo.xml '<release version="' '"'
for catalogue in "$root"/locale/*.po; do
    expect every "locale/$(basename "$catalogue")" 'Project-Id-Version: qan-setup-tool ' '\\n'
done
[ "$failed" -eq 0 ] && echo "PASS: every copy names $version"
exit "$failed"
