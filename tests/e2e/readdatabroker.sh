#!/usr/bin/env bash
# --read-data publishing to a real broker: Debian's mosquitto on the loopback
# address, read with mosquitto_sub, the scale simulator on a fifo, no display.
# The download and the delete arrive as the files hold them, and no status;
# with the broker stopped the run ends within its wait of 5 s with the same
# exit status, its download kept in the outbox, and the next run with the
# broker back sends it with its own.
#   readdatabroker.sh TOOL SIMULATOR RUNDIR
set -euo pipefail
tool=$1 simulator=$2 rundir=$3
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/brokerlib.sh"
trap 'stopsub; stopbroker; stopall' EXIT
[ -d "$rundir/locale" ] && cp -r "$rundir/locale" "$work/"
b=$work/broker
mkdir "$b"
plain=$(freeport) || fail "no free port"
cat >"$b/mosquitto.conf" <<EOF
user $(id -un)
persistence false
log_dest file $b/mosquitto.log
log_type all
listener $plain 127.0.0.1
allow_anonymous true
EOF

# readdata EXPECTED ARGS...: --read-data in the working folder; its time in ms in $took.
readdata() {
    local expected=$1 status=0 start
    shift
    start=$(date +%s%N)
    (cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$tool" --read-data "$@") \
        >"$work/out" 2>"$work/err" || status=$?
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$status" -eq "$expected" ] || fail "--read-data $* gave exit status $status, not $expected"
    [ -f "$(cat "$work/out")" ] || fail "no download file named on standard output"
}
# waiting: the messages the outbox still holds.
waiting() {
    python3 - "$work/QAN-outbox.csv" <<'EOF'
import sys
try:
    rows = open(sys.argv[1], "rb").read().decode("utf-8").split("\r\n")[:-1]
except FileNotFoundError:
    rows = []
left = {}
for row in rows:
    fields = row.split(";")
    what, id = fields[0].strip('"'), fields[1].strip('"')
    if what == "message":
        left[id] = True
    else:
        left.pop(id, None)
print(len(left))
EOF
}
# check: every download file and delete row of the folder arrived as the
# files hold them, each id with one payload, and no status; prints how many.
check() {
    python3 - "$work" "$b"/sub.* <<'EOF'
import glob, json, os, sys
folder, subs = sys.argv[1], sys.argv[2:]
seen, got = {}, {"download": {}, "delete": {}}
for name in subs:
    for line in open(name, "rb").read().decode("utf-8").splitlines():
        topic, payload = line.split(" ", 1)
        kind = topic.rsplit("/", 1)[1]
        if kind not in got:
            sys.exit(f"a run without a window published {topic}")
        message = json.loads(payload)
        if seen.setdefault(message["id"], payload) != payload:
            sys.exit(f"id {message['id']} twice, with two payloads")
        key = message["file"] if kind == "download" else message["line"]
        got[kind][key] = message
count = 0
for path in sorted(glob.glob(os.path.join(folder, "*.csv"))):
    name = os.path.basename(path)
    if name.startswith("QAN"):
        continue
    message = got["download"].get(name)
    if message is None:
        continue
    lines = open(path, "rb").read().decode("latin-1").split("\r\n")[:-1]
    sha = open(path + ".sha256").read().split()[0]
    if (message["lines"], message["rows"], message["sha256"], message["rescued"], message["trash"]) != (lines, len(lines), sha, False, 0):
        sys.exit(f"{name} holds {lines} ({sha}), the broker got {message}")
    count += 1
log = open(os.path.join(folder, "QAN-archive.csv"), "rb").read().decode("latin-1").split("\r\n")[:-1]
for row in log:
    if '"delete-' in row:
        message = got["delete"].get(row)
        if message is None:
            continue
        if ";".join(f'"{f}"' for f in message["fields"]) != row:
            sys.exit(f"the fields are not the row: {message}")
        count += 1
print(count)
EOF
}

startbroker
startsub
startsim --rate 20 --records 5 --delete-delay 0.3
writesettings "$port" 01 "<mqtthost>127.0.0.1</mqtthost><mqttport>$plain</mqttport>"
readdata 0 --delete-after
grep -q "^The broker is reached: 127.0.0.1:$plain" "$work/err" || fail "the broker was not reached"
grep -q "received delete command" "$work/scalesim.log" || fail "no delete"
arrived 2 "downloads and deletes"
[ "$(waiting)" -eq 0 ] || fail "$(waiting) message(s) left in the outbox with the broker up"
fast=$took

# The broker away: the run ends within its wait, with the same status, and
# keeps the download for the next run.
stopbroker
startsim --rate 20 --records 4
readdata 0 --port "$port"
[ "$took" -ge 5000 ] || fail "ended after $took ms, before its wait of 5 s for the broker"
[ "$took" -le $((fast + 5000 + 3000)) ] || fail "took $took ms with the broker away, $fast with it"
[ "$(waiting)" -eq 1 ] || fail "$(waiting) message(s) in the outbox, not the download's"
kept=$(cat "$work/out")
echo "--read-data took $fast ms with the broker, $took ms with it away"

startbroker
startsub
startsim --rate 20 --records 2
readdata 0 --port "$port"
grep -q "^Publishing to the broker 127.0.0.1:$plain, 1 message(s) waiting" "$work/err" ||
    fail "the message left was not waiting: $(grep -i broker "$work/err")"
arrived 4 "downloads and deletes"
[ "$(waiting)" -eq 0 ] || fail "$(waiting) message(s) left in the outbox"
grep -q "\"file\":\"$(basename "$kept")\"" "$b/sub.$subs" || fail "the kept download did not arrive"
echo "PASS"
