#!/usr/bin/env bash
# The packages as an operator meets them. Installs the .deb with apt, so its
# dependency list is checked for real, and starts the installed launcher on a
# virtual X server with a fresh HOME, against the installed simulator: the
# working folder is made, the port typed in and connected, a Read Data
# writes its CSV file there, a German settings file gives German texts, and
# the language restart lands in the same folder. Then the package is removed
# and must leave no file behind, its desktop entry and metainfo pass their
# validators, lintian finds no error, and the portable archive's list of
# packages brings every library its programs load, and the archive starts
# from a temporary folder and finds its catalogues. A copy of the tool already on
# the machine is left alone outside CI (CI=true), and the test is skipped.
#   package.sh PACKAGES XWINDOW
# PACKAGES is the folder cpack wrote; XWINDOW the X11 helper of the tests.
# Needs root, or sudo without a password; runs one at a time on a machine.
set -euo pipefail
packages=$(realpath "$1") xwindow=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
source "$here/../e2e/lib.sh"
version=$(projectversion)
deb=$packages/qan-setup-tool_${version}_amd64.deb
archive=$packages/qan-setup-tool-$version-linux-x86_64.tar.gz

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null || { echo "SKIP: installing a package needs root or sudo"; exit 0; }
    sudo=(sudo -n)
fi
# Two clones' tests take turns at the machine's one package database: the
# lock is on its folder, which is always there, so none is left behind.
exec 9</var/lib/dpkg
flock 9

# A copy already on the machine (installed, or its configuration kept) is
# the operator's: installing over it and purging it would take it away.
# CI machines are thrown away after the run.
state=$(dpkg-query -W -f='${db:Status-Status}' qan-setup-tool 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != "not-installed" ] && [ "${CI:-}" != "true" ]; then
    echo "SKIP: qan-setup-tool is on this machine ($state) and is left as it is; CI=true tests over it"
    exit 0
fi

work=$(mktemp -d)
chmod 755 "$work"
program="" simpid="" installed=""
cleanup() {
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null || true
    [ -n "$simpid" ] && kill -TERM "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null || true
    stopxvfb || true
    [ -n "$installed" ] && "${sudo[@]}" dpkg --purge qan-setup-tool >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
# keys KEY...: to the main window, as the operator types them.
keys() {
    xdotool windowfocus --sync "$(window "$title")"
    xdotool key --delay 150 "$@"
}
# start COMMAND...: the program, with its output in $work/stdout.
start() {
    "$@" >"$work/stdout" 2>&1 &
    program=$!
    "$xwindow" wait "$title" 30 || fail "no window titled \"$title\""
}
# restart TITLE KEY: chooses Language, German, expects the restart question
# under TITLE and answers it with KEY.
restart() {
    choosegerman
    answer "$1" "$2"
}

[ -f "$deb" ] && [ -f "$archive" ] || fail "no packages in $packages: run 'make package'"

echo "== install"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=600 "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get could not install $deb"; }
installed=yes
dpkg-query -L qan-setup-tool >"$work/files"
[ "$(qan-setup-tool --version)" = "qan-setup-tool $version" ] || fail "qan-setup-tool --version"
[ "$(qan-scalesim --version)" = "qan-scalesim $version" ] || fail "qan-scalesim --version"
desktop-file-validate /usr/share/applications/example.qan_scales.SetupTool.desktop || fail "desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/example.qan_scales.SetupTool.metainfo.xml || fail "metainfo"
dpkg-deb -c "$deb" >"$work/contents"
for page in qan-setup-tool qan-scalesim; do
    grep -q "/usr/share/man/man1/$page.1.gz$" "$work/contents" || fail "no man page for $page"
done

echo "== first start with a fresh HOME"
export HOME=$work/home
mkdir "$HOME"
folder=$HOME/QAN-Setup-Tool
qan-scalesim --log "$work/scalesim.log" >"$work/scalesim.out" 2>"$work/scalesim.err" &
simpid=$!
waitfor . "$work/scalesim.out" 10 || fail "the simulator gave no port"
port=$(head -n1 "$work/scalesim.out")
startxvfb "$work" || fail "no X server"
start qan-setup-tool
[ -d "$folder" ] || fail "no working folder $folder"
[ "$(readlink "/proc/$program/cwd")" = "$folder" ] || fail "the program does not run in $folder"
waitfor "^catalogue locale/en/" "$work/stdout" 5 || fail "the English catalogue was not found"
# The port field has the focus: the operator types the port and presses Connect.
keys ctrl+a
xdotool type --delay 20 "$port"
keys Tab space
waitfor "line opened by the tool" "$work/scalesim.log" 20 || fail "the program did not connect"
# Channel, then Read Data.
keys Tab Tab space
waitfor "^data saved in $folder/" "$work/stdout" 20 || fail "Read Data wrote no file"
csv=$(ls "$folder"/20[0-9][0-9]-*.csv)
[ "$(wc -l <"$csv")" -eq 3 ] || fail "the download file $csv does not hold the 3 records"
closeandexpectexit

echo "== German settings, and the language restart"
printf '<settings><basic><language>de</language><unit>kg</unit><comport>%s</comport><channel>01</channel><baudrate>9600</baudrate><folder>%s</folder></basic><extended/></settings>\n' \
    "$port" "$folder" >"$folder/qan-com.xml"
start qan-setup-tool -widgetcount
waitfor "^catalogue locale/de/" "$work/stdout" 5 || fail "the German catalogue was not found"
waitfor "line opened by the tool" "$work/scalesim.log" 20 2 || fail "no connect from the settings file"
restart "Neustart empfohlen" Return
waitfor "^catalogue locale/de/" "$work/stdout" 10 2 || fail "no new run after the restart"
"$xwindow" wait "$title" 30 || fail "no window after the restart"
[ "$(readlink "/proc/$program/cwd")" = "$folder" ] || fail "the new run is not in $folder"
tr '\0' ' ' <"/proc/$program/cmdline" | grep -q -- "-widgetcount" || fail "the arguments were not passed on"
closeandexpectexit
kill -TERM "$simpid" && wait "$simpid" || true
simpid=""

echo "== remove"
"${sudo[@]}" apt-get purge -y -qq -o DPkg::Lock::Timeout=600 qan-setup-tool >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get could not remove the package"; }
installed=""
while read -r path; do
    [ -d "$path" ] && continue
    [ -e "$path" ] || [ -L "$path" ] && fail "left behind: $path"
done <"$work/files"
for own in /usr/lib/qan-setup-tool /usr/share/qan-setup-tool /usr/share/doc/qan-setup-tool; do
    [ -e "$own" ] && fail "left behind: $own"
done

echo "== lintian"
status=0
lintian --fail-on error --color never "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v "root privileges" "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

echo "== portable archive"
mkdir "$work/portable"
tar -xzf "$archive" -C "$work/portable"
unpacked=$work/portable/qan-setup-tool-$version-linux-x86_64
[ -x "$unpacked/qan-setup-tool" ] || fail "no program in the archive"
"$here/portable.sh" "$unpacked/packages.txt" "$here/../../docs/guide.md" "$unpacked/qan-setup-tool" \
    "$unpacked/qan-scalesim" || fail "the archive's list of packages"
printf '<settings><basic><language>de</language><unit>kg</unit><comport>&lt;bitte wählen&gt;</comport><channel>01</channel><baudrate>9600</baudrate><folder>%s</folder></basic><extended/></settings>\n' \
    "$unpacked" >"$unpacked/qan-com.xml"
cd "$unpacked"
start ./qan-setup-tool
cd - >/dev/null
waitfor "^catalogue locale/de/" "$work/stdout" 5 || fail "the archive's German catalogue was not found"
restart "Neustart empfohlen" Escape
closeandexpectexit
echo "PASS"
