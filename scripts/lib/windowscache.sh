# Sourced by the scripts that build what the Windows build links into a cache
# outside the clone, one folder for each key of versions, options and toolchain.

# sourceversion PACKAGE: the newest version of Debian's source package in the
# archive, so a key changes when Debian's does.
sourceversion() { apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -1; }

# takeseed SEED CACHE NAME VERSIONS: the prefix CACHE/NAME from its packed seed
# (NAME at the top of the archive). The seed is taken whole or not at all:
# unpacked beside the prefix, checked, then moved into its place. Fails, having
# changed nothing, when there is no seed or it is not whole or holds other
# versions.
takeseed() {
    local seed=$1 cache=$2 name=$3 versions=$4 unpacked
    [ -f "$seed" ] || return 1
    echo "unpacking the prefix from its seed $seed" >&2
    mkdir -p "$cache" && unpacked=$(mktemp -d "$cache/seed-$name.XXXXXX") || return 1
    if tar -xJf "$seed" -C "$unpacked" && [ -f "$unpacked/$name/.done" ] &&
        [ "$(cat "$unpacked/$name/.versions")" = "$versions" ]; then
        rm -rf "${cache:?}/$name" "$cache/work-$name" &&
            mv "$unpacked/$name" "$cache/$name" && rm -rf "$unpacked" && return 0
    fi
    rm -rf "$unpacked"
    echo "the seed is not whole or holds other versions: building instead" >&2
    return 1
}

# debsource WORK PACKAGE: Debian's source package, unpacked in WORK/src with
# Debian's patches applied; prints its folder.
debsource() {
    local work=$1 package=$2
    if ! ls -d "$work/src/$package"-*/ >/dev/null 2>&1; then
        (cd "$work/src" && apt-get source --download-only -qq "$package" >&2 &&
            dpkg-source -x "$(ls "$package"_*.dsc | sort -V | tail -1)" >&2) || return 1
    fi
    ls -d "$work/src/$package"-*/ | head -1
}
