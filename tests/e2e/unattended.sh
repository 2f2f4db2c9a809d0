#!/usr/bin/env bash
# The runs without a window against the scale simulator, with no display:
# every exit status of --read-data, --delete-after refusing after a damaged
# download, the port held by another run, a cut-off run, and --find-scales
# finding the scales on three channels and no others.
#   unattended.sh TOOL SIMULATOR RUNDIR
set -euo pipefail
tool=$1 simulator=$2 rundir=$3

source "$(dirname "$0")/headless.sh"

# run EXPECTED ARGS...: the tool in the working folder, without a display.
run() {
    local expected=$1 status=0
    shift
    (cd "$work/run" && exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$tool" "$@") \
        >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq "$expected" ] || fail "$* gave exit status $status, not $expected"
}

# The download and rescue files.
csvs() { find "$work/files" -name '*.csv' ! -name QAN-archive.csv | wc -l; }
freshfolder() { rm -rf "$work/files"; mkdir -p "$work/files"; }

mkdir -p "$work/run"
[ -d "$rundir/locale" ] && cp -r "$rundir/locale" "$work/run/"

# Bad arguments: the usage, and no port touched.
for args in "--read-data --channel 29" "--read-data --speed 4800" "--find-scales --delete-after" \
            "--read-data --find-scales" "--read-data --port" "--read-data --folder $work/none" "--delete-after"; do
    # shellcheck disable=SC2086
    run 2 $args
    grep -q "^Usage: qan-setup-tool" "$work/err" || fail "no usage for $args"
done

# Saved: the path on standard output, the window's log lines on standard error.
startsim --rate 20 --records 5
freshfolder
run 0 --read-data --port "$port" --folder "$work/files"
[ "$(wc -l <"$work/out")" -eq 1 ] && [ -f "$(cat "$work/out")" ] || fail "standard output is not the one file written"
[ "$(wc -l <"$(cat "$work/out")")" -eq 5 ] || fail "not 5 rows"
grep -qx "5 dataset(s) received, + 0 trash " "$work/err" || fail "no download line on standard error"
grep -q "received delete command" "$work/scalesim.log" && fail "deleted without --delete-after"
# Its checksum file, which the standard tool accepts, both read-only, and its log row.
saved=$(cat "$work/out")
(cd "$work/files" && sha256sum --check --strict --quiet "$(basename "$saved").sha256") || fail "sha256sum refuses the checksum file"
[ -z "$(find "$saved" "$saved.sha256" -perm /222)" ] || fail "the download or its checksum file is writable"
grep -q "\"download\";\"$(basename "$saved")\";\"5\";\"0\";\"$(cut -d' ' -f1 "$saved.sha256")\"" \
    "$work/files/QAN-archive.csv" || fail "no log row for the download"
# The check: intact, then a changed file and its status.
run 0 --verify --folder "$work/files"
grep -qx "intact: $(basename "$saved")" "$work/out" || fail "--verify does not say the file is intact"
run 2 --verify --port "$port"
chmod u+w "$saved" && printf 'x' >>"$saved"
run 11 --verify --folder "$work/files"
grep -qx "changed: $(basename "$saved")" "$work/out" || fail "--verify does not find the change"
# What stands in the folder never holds a run: FIFOs at a CSV's, a checksum file's and
# the log's name; SIGTERM stops a check of a large file at once, with status 6.
freshfolder
mkfifo "$work/files/x.csv" "$work/files/y.csv.sha256" "$work/files/QAN-archive.csv"
printf 'x' >"$work/files/y.csv"
timeout 20 "$tool" --verify --folder "$work/files" >"$work/out" 2>"$work/err" && status=0 || status=$?
[ "$status" -eq 11 ] || fail "--verify with FIFOs in the folder gave $status, not 11"
grep -qx "cannot be read: x.csv" "$work/out" && grep -qx "cannot be read: y.csv" "$work/out" \
    && grep -q "^QAN-archive.csv: cannot be read: " "$work/out" || fail "--verify with FIFOs: $(cat "$work/out")"
startsim --rate 20 --records 3
timeout 20 "$tool" --read-data --delete-after --port "$port" --folder "$work/files" >"$work/out" 2>"$work/err" \
    && status=0 || status=$?
[ "$status" -eq 7 ] || fail "--read-data with a FIFO for the log gave $status, not 7"
[ "$(csvs)" -eq 2 ] && [ ! -s "$work/out" ] || fail "files left by a download whose log row failed"
grep -q "received delete command" "$work/scalesim.log" && fail "deleted though the log row failed"
freshfolder
truncate -s 4G "$work/files/large.csv"
(cd "$work/run" && exec "$tool" --verify --folder "$work/files") >"$work/out" 2>"$work/err" &
program=$!
sleep 1
start=$(date +%s%N)
kill -TERM "$program"
status=0; wait "$program" || status=$?; program=""
[ "$status" -eq 6 ] || fail "SIGTERM during --verify gave $status, not 6"
[ $(( ($(date +%s%N) - start) / 1000000 )) -lt 2000 ] || fail "--verify did not stop at once"
grep -qx "the check was stopped" "$work/out" || fail "no stop line: $(cat "$work/out")"
# A folder whose name is not UTF-8: written into, checked, and shown with U+FFFD.
startsim --rate 20 --records 3
freshfolder
odd="$work/files/caf"$'\xe9'
mkdir "$odd"
run 0 --read-data --port "$port" --folder "$odd"
[ "$(cat "$work/out")" = "$(cd "$odd" && pwd)/$(ls "$odd" | grep -v -e sha256 -e QAN-archive)" ] || fail "not the file written"
grep -q "caf"$'\xef\xbf\xbd' "$work/err" || fail "the log does not show the name with U+FFFD"
run 0 --verify --folder "$odd"

# Saved and deleted.
startsim --rate 20 --records 3 --delete-delay 0.3
freshfolder
run 0 --read-data --delete-after --port "$port" --folder "$work/files"
grep -qx "delete OK" "$work/err" || fail "no delete OK"
[ "$(csvs)" -eq 1 ] || fail "no download file before the delete"
grep -q '"delete-confirmed";"[^"]' "$work/files/QAN-archive.csv" || fail "no log row for the delete"

# The scale's memory was empty, in the settings' language: nothing written.
startsim --rate 20 --records 0
freshfolder
printf '<settings><basic><language>de</language><unit>kg</unit><comport>%s</comport><channel>01</channel><baudrate>9600</baudrate><folder>%s</folder></basic><extended/></settings>\n' \
    "$port" "$work/files" >"$work/run/qan-com.xml"
cp "$work/run/qan-com.xml" "$work/settings.before"
run 3 --read-data --delete-after
[ "$(csvs)" -eq 0 ] && [ ! -s "$work/out" ] || fail "a file for an empty memory"
grep -qx "keine Daten empfangen" "$work/err" || fail "no empty-memory line"
grep -q "Speicher nicht gelöscht" "$work/err" || fail "not in German, or no refusal"
cmp -s "$work/run/qan-com.xml" "$work/settings.before" || fail "the settings file was written"
rm "$work/run/qan-com.xml"

# The port cannot be opened: its cause in words.
run 4 --read-data --port /dev/qan-no-such-port
grep -q "not found" "$work/err" || fail "no cause for the port"
run 4 --read-data --port "<please choose>"

# No acknowledgement.
startsim --rate 20 --ignore read
freshfolder
run 5 --read-data --port "$port" --folder "$work/files"
grep -qx "no ACK received" "$work/err" || fail "no ACK line"

# It never shares a port: a run that holds it makes the second leave at once.
# Few frames: the holder's read is given up only after 30 of them.
startsim --rate 1 --ignore read
(cd "$work/run" && exec "$tool" --read-data --port "$port" --folder "$work/files") >/dev/null 2>&1 &
program=$!
for _ in $(seq 50); do grep -q "line opened by the tool" "$work/scalesim.log" && break; sleep 0.1; done
start=$(date +%s%N)
run 4 --read-data --port "$port" --folder "$work/files"
[ $(( ($(date +%s%N) - start) / 1000000 )) -lt 3000 ] || fail "the second run did not leave at once"
grep -q "busy" "$work/err" || fail "no busy cause"
kill -TERM "$program"
status=0; wait "$program" || status=$?; program=""
[ "$status" -eq 6 ] || fail "SIGTERM while waiting gave $status, not 6"

# Cut off by SIGTERM mid-download: the rescue file, then the cut-off status.
startsim --rate 20 --records 400
freshfolder
(cd "$work/run" && exec "$tool" --read-data --port "$port" --folder "$work/files") >"$work/out" 2>"$work/err" &
program=$!
for _ in $(seq 100); do [ "$(grep -c "sent record" "$work/scalesim.log")" -ge 20 ] && break; sleep 0.1; done
kill -TERM "$program"
status=0; wait "$program" || status=$?; program=""
[ "$status" -eq 6 ] || fail "SIGTERM mid-download gave $status, not 6"
grep -q -- "-rescued.csv$" "$work/out" || fail "no rescue file on standard output"
[ "$(wc -l <"$(cat "$work/out")")" -ge 10 ] || fail "the rescue file lacks the rows"

# Cut off: the device vanishes mid-download.
startsim --rate 20 --records 20 --vanish-after 8
freshfolder
run 6 --read-data --port "$port" --folder "$work/files"
[ "$(wc -l <"$(cat "$work/out")")" -eq 8 ] || fail "the rescue file lacks the 8 rows"

# A file could not be written: the folder of the settings is gone.
startsim --rate 20 --records 3
printf '<settings><basic><language>en</language><unit>kg</unit><comport>%s</comport><channel>01</channel><baudrate>9600</baudrate><folder>%s</folder></basic><extended/></settings>\n' \
    "$port" "$work/gone" >"$work/run/qan-com.xml"
run 7 --read-data --delete-after
grep -qx "folder error" "$work/err" || fail "no folder error"
grep -q "received delete command" "$work/scalesim.log" && fail "deleted after a failed download"
rm "$work/run/qan-com.xml"

# The delete was not confirmed.
startsim --rate 20 --records 3 --delete-answer live
freshfolder
run 8 --read-data --delete-after --port "$port" --folder "$work/files"
grep -qx "no delete-confirmation received" "$work/err" || fail "no delete-confirmation line"

# A damaged download is saved, and the memory is not cleared.
startsim --rate 20 --records 3 --mixed on
freshfolder
run 9 --read-data --delete-after --port "$port" --folder "$work/files"
[ "$(csvs)" -eq 1 ] || fail "the damaged download was not saved"
grep -q "memory not deleted: the download was not clean (1 trash)" "$work/err" || fail "no reason for the refusal"
grep -q "received delete command" "$work/scalesim.log" && fail "deleted after a damaged download"

# A record that comes damaged (67 characters) runs into the next: counted as
# trash, the record it runs into kept; saved, and not deleted.
printf '%s\n' '00001 02.02.2021 00:00:01  000037 kg  00001 ID001 ARTICLE000000001' \
    '00002 03.03.2021 00:00:02  000074 kg  00002 ID002 ARTICLE0000000002' \
    '00003 04.04.2021 00:00:03  000111 kg  00003 ID003 ARTICLE000000003' >"$work/records"
startsim --rate 20 --record-file "$work/records"
freshfolder
run 9 --read-data --delete-after --port "$port" --folder "$work/files"
[ "$(wc -l <"$(cat "$work/out")")" -eq 2 ] || fail "not the two sound records"
grep -q "memory not deleted: the download was not clean (1 trash)" "$work/err" || fail "no lost record"
grep -q "received delete command" "$work/scalesim.log" && fail "deleted after a lost record"

# rec N ARTICLE: a memory record of 66 characters, its article right-aligned.
rec() { printf '%05d 02.02.2021 00:00:0%d  %06d kg  %05d ID%03d %16s' "$1" "$(($1 % 10))" $((37 * $1)) "$1" "$1" "$2"; }
# download EXPECTED: --read-data --delete-after on the record file, given at most 15 s.
download() {
    startsim --rate 20 --record-file "$work/records"
    freshfolder
    run "$1" --read-data --delete-after --port "$port" --folder "$work/files"
    grep -q "received delete command" "$work/scalesim.log" && fail "deleted after a download that lost records"
    [ "$(csvs)" -eq 1 ] || fail "not one file"
}
short() { local r; r=$(rec "$@"); printf '%s' "${r:0:40}${r:41}"; }

# An article text ending in "OK", then a record that lost a character: the
# download goes on, the records after it are saved, nothing is deleted.
{ rec 1 "NOTEBOOK A4 OK"; echo; short 2 ARTICLE2; echo; rec 3 ARTICLE3; echo; rec 4 ARTICLE4; echo; } >"$work/records"
download 9
[ "$(wc -l <"$(cat "$work/out")")" -eq 3 ] || fail "not the three sound records"
grep -q "memory not deleted: the download was not clean (1 trash)" "$work/err" || fail "no reason for the refusal"

# The same with a scale error in place of the second record: a rescue file.
{ rec 1 "NOTEBOOK A4 OK"; echo; echo "E123456"; rec 3 ARTICLE3; echo; } >"$work/records"
download 6
grep -q -- "-rescued.csv$" "$work/out" || fail "the record before the scale error was not rescued"

# Five records, then a scale error: all five in the rescue file.
{ for n in 1 2 3 4 5; do rec $n ARTICLE; echo; done; echo "E123456"; } >"$work/records"
download 6
[ "$(wc -l <"$(cat "$work/out")")" -eq 5 ] || fail "not the five records before the scale error"

# A scale that marks its last record with "OK" and goes straight back to
# its live frames: the first live frame is its end, and the memory is cleared.
startsim --rate 20 --records 3 --last-ok on --closing-ok off
freshfolder
run 0 --read-data --delete-after --port "$port" --folder "$work/files"
grep -q "received delete command" "$work/scalesim.log" || fail "a clean download was not deleted"
# The same scale, the marked last record one character short: the mark is
# lost with it, and the run ends by itself at the live frames, cut off.
{ rec 1 ARTICLE1; echo; short 2 "ARTICLE2      OK"; echo; } >"$work/records"
start=$(date +%s)
startsim --rate 20 --record-file "$work/records" --closing-ok off
freshfolder
status=0
(cd "$work/run" && exec timeout 20 env -u DISPLAY "$tool" --read-data --delete-after --port "$port" --folder "$work/files") \
    >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 6 ] || fail "a download without its end gave $status, not 6"
[ $(($(date +%s) - start)) -lt 15 ] || fail "the run did not end by itself"
grep -qx "download cut off: the scale sent no end" "$work/err" || fail "no line for the scale's missing end"
grep -q -- "-rescued.csv$" "$work/out" || fail "the record before was not rescued"
grep -q "received delete command" "$work/scalesim.log" && fail "deleted after a download without its end"

# A scale set to Latin-1: the two bytes above 0x7F damage the record, which
# is never a row; the download is not clean.
{ rec 1 ARTICLE1; echo; rec 2 "$(printf 'M\xdcSLI GR\xdcN')"; echo; } >"$work/records"
download 9
grep -q "MSLI" "$(cat "$work/out")" && fail "a damaged record became a row"
[ "$(wc -l <"$(cat "$work/out")")" -eq 1 ] || fail "not the one sound record"

# A relative --folder: standard output names the file by its full path.
startsim --rate 20 --records 2
rm -rf "$work/run/Müller Waage"; mkdir "$work/run/Müller Waage"
run 0 --read-data --port "$port" --folder "Müller Waage"
case $(cat "$work/out") in "$work/run/Müller Waage/"*.csv) ;; *) fail "not the full path: $(cat "$work/out")" ;; esac

# Find scales: three channels have one, the others are silent.
startsim --rate 10 --channels 03,07:21,12
run 0 --find-scales --port "$port" --channel 05
[ "$(cat "$work/out")" = "03 03 12.34kg
07 21 12.34kg
12 12 12.34kg" ] || fail "not the three scales"
grep -qx "3 scale(s) found" "$work/err" || fail "no summary line"
[ "$(grep "received channel select" "$work/scalesim.log" | tail -n1 | sed 's/^ *[0-9.]* //')" = "received channel select 00#f05" ] ||
    fail "not back on the selector's channel"
echo "PASS"
