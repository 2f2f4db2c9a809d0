# Sourced by the scripts that name the program's version or its window title.
# The project version in the top CMakeLists.txt is the one source of both.

# projectversion: the version, as the build sets it.
projectversion() {
    local version
    version=$(sed -n 's/^project(qan-setup-tool VERSION \([0-9.]*\) .*/\1/p' \
        "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")
    [ -n "$version" ] || { echo "no project version in CMakeLists.txt" >&2; return 1; }
    echo "$version"
}

# windowtitle: the title of the program's main window.
windowtitle() {
    local version
    version=$(projectversion) || return 1
    echo "QAN-Setup-Tool v$version"
}
