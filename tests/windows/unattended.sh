#!/usr/bin/env bash
# --read-data under Wine with no display, against the simulator on COM1,
# into an output folder whose name is not ASCII: exit status 0, the file's
# path on standard output and in the log on standard error in the same
# bytes, the OEM code page's (no console here), its three rows ended by CR LF.
# The checksum file, the read-only attribute, the archive log's row and
# --verify. A saved port that is gone, with its adapter: the port's error, status 4.
# --help describes Windows: COM ports and the Start menu's working folder.
#   unattended.sh TOOL SIMULATOR   (needs WINEPREFIX)
set -euo pipefail
tool=$(realpath "$1") simulator=$(realpath "$2")
withsims=$(realpath "$(dirname "$0")/withsims.sh")
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/log" 2>/dev/null; exit 1; }

folder=$work/Müller
mkdir "$folder"
windows=$(printf 'Z:%s' "${folder//\//\\}")
cd "$work"
status=0
env -u DISPLAY "$withsims" "$simulator" "--records 3" -- "$tool" --read-data --port COM1 --channel 05 \
    --folder "$windows" >"$work/out" 2>"$work/log" || status=$?
[ "$status" = 0 ] || fail "exit status $status"
csv=$(find "$folder" -maxdepth 1 -name '20*.csv')
[ -n "$csv" ] || fail "no file written"
[ "$(wc -l <"$csv")" = 3 ] && [ "$(grep -c $'\r$' "$csv")" = 3 ] || fail "not three rows ended by CR LF"

oemcp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v OEMCP 2>/dev/null |
    sed -n 's/.*REG_SZ[[:space:]]*\([0-9]*\).*/\1/p')
[ -n "$oemcp" ] || fail "the prefix names no OEM code page"
path=$(printf '%s\\%s' "$windows" "$(basename "$csv")" | iconv -f UTF-8 -t "CP$oemcp")
[ "$(tr -d '\r' <"$work/out")" = "$path" ] ||
    fail "standard output is not the path in code page $oemcp: $(od -c "$work/out" | head -5)"
grep -aqF "data saved in $path" "$work/log" || fail "the log does not name the path in code page $oemcp"

# The archive: the checksum file as sha256sum reads it, both files with the
# read-only attribute, the log row; then --verify, before and after a change.
name=$(basename "$csv")
[ "$(cat "$csv.sha256")" = "$(cd "$folder" && sha256sum "$name")" ] || fail "the checksum file is not sha256sum's"
for file in "$csv" "$csv.sha256"; do
    wine attrib "$(printf '%s\\%s' "$windows" "$(basename "$file")")" 2>/dev/null | tr -d '\r' |
        grep -q '^[^Z]*R[^Z]*Z:' || fail "$(basename "$file") has no read-only attribute"
done
grep -q "\"download\";\"$name\";\"3\";\"0\";\"$(cut -d' ' -f1 "$csv.sha256")\"" "$folder/QAN-archive.csv" ||
    fail "no log row for the download"
status=0
env -u DISPLAY wine "$tool" --verify --folder "$windows" >"$work/out" 2>"$work/log" || status=$?
[ "$status" = 0 ] && grep -q "^intact: $name" "$work/out" || fail "--verify: status $status, $(cat "$work/out")"
chmod u+w "$csv" && printf 'x' >>"$csv"
status=0
env -u DISPLAY wine "$tool" --verify --folder "$windows" >"$work/out" 2>"$work/log" || status=$?
[ "$status" = 11 ] && grep -q "^changed: $name" "$work/out" || fail "--verify after a change: status $status, $(cat "$work/out")"

# A saved port that is gone, with its adapter: Wine's port list names no
# adapter (only the COM names), so the run ends with the port's own error.
mkdir "$work/moved"
cd "$work/moved"
printf '<settings><basic><language>en</language><unit>kg</unit><comport>COM7 - USB Serial Port</comport>%s%s</basic><extended/></settings>' \
    '<channel>01</channel><baudrate>9600</baudrate>' "<folder>Z:${work//\//\\}\\moved</folder><adapter>0403:6001</adapter>" >qan-com.xml
status=0
env -u DISPLAY "$withsims" "$simulator" "--records 3" -- "$tool" --read-data >"$work/out" 2>"$work/log" || status=$?
[ "$status" = 4 ] || fail "a gone port with its adapter: exit status $status"
grep -q '^COM error: the port does not exist' "$work/log" || fail "a gone port with its adapter: not the port's error"
grep -q 'not found; the same adapter' "$work/log" && fail "an adapter found in Wine's port list"
cd "$work"
env -u DISPLAY wine "$tool" --help >"$work/help" 2>&1 || fail "--help failed"
grep -q 'COM1, COM3' "$work/help" && grep -qF '%USERPROFILE%\QAN-Setup-Tool' "$work/help" ||
    fail "--help does not describe Windows: $(tail -12 "$work/help")"
grep -q '/dev/tty\|dialout\|~/QAN\|qan-setup-tool(1)' "$work/help" && fail "--help describes Linux"

# --set-password from a pipe into the Credential Manager, which Wine keeps
# in the registry, one key per credential; an empty line removes it.
credentials='HKCU\Software\Wine\Credential Manager'
for input in 'pass w\xc3\xb6rd\r\n' '\r\n'; do
    status=0
    printf '%b' "$input" | env -u DISPLAY wine "$tool" --set-password mqtt >"$work/out" 2>"$work/log" || status=$?
    [ "$status" = 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/log" ] || fail "--set-password: status $status"
    stored=no
    wine reg query "$credentials" 2>/dev/null | grep -q 'Generic: QAN-Setup-Tool/mqtt' && stored=yes
    [ "$stored" = "$([ "$input" = '\r\n' ] && echo no || echo yes)" ] || fail "--set-password '$input': stored $stored"
done
echo "PASS"
