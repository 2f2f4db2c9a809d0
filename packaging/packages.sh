#!/usr/bin/env bash
# The Debian packages that hold the shared libraries the PROGRAMs are linked
# against, one a line, without versions: what the portable archive needs
# installed. Derived as the .deb's Depends are, by dpkg-shlibdeps.
#   packages.sh PROGRAM...
set -euo pipefail
programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps wants to stand in a source package.
mkdir "$work/debian"
: >"$work/debian/control"
# It warns of binaries outside the package's folder, which these are meant to be.
depends=$(cd "$work" && dpkg-shlibdeps -O "${programs[@]}" 2> >(grep -v "should already be installed" >&2))
# shlibs:Depends=libc6 (>= 2.34), libqt6core6 (>= 6.4.0), ...
sed -n 's/^shlibs:Depends=//p' <<<"$depends" | tr ',' '\n' | sed -E 's/^ +//; s/[ (|].*//' | sed '/^$/d' | sort -u
