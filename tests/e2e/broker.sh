#!/usr/bin/env bash
# Publishing to a real broker: Debian's mosquitto on the loopback address
# with listeners of its own (plain; TLS for "localhost"; plain with a
# password file; TLS for "otherhost" only), read with mosquitto_sub. Every
# journal row arrives as the file holds it, in order, a repeat only under
# its own id; the status "online" and the weight are retained; rows printed
# while the broker is stopped arrive once it is back, and so do those a
# killed program left waiting, after its next start. A user the broker
# refuses, a certificate for another name and a name that does not resolve
# are told, and a Print still writes its row. No weight is retained before
# the scale has named its number; Home Assistant's discovery config is
# retained, once per connection, only when switched on.
#   broker.sh TOOL XWINDOW SIMULATOR RUNDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/brokerlib.sh"
tool=$1 xwindow=$2 simulator=$3 rundir=$4

newworkfolder "$rundir"
trap 'stopsub; stopbroker; stopall' EXIT
brokersetup

runtool() {
    : >"$work/stdout"
    (cd "$work" && exec "$tool") >"$work/stdout" 2>&1 &
    program=$!
    "$xwindow" wait "$title" 30 || fail "no window titled \"$title\""
}
endtool() {
    kill "${1:--TERM}" "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=""
}

fifosimulator "$simulator"
startbroker
startsub
writesettings "$port" 01 "<mqtthost>127.0.0.1</mqtthost><mqttport>$plain</mqttport>"
startxvfb "$work" || fail "no X server"
runtool
waitfor "^broker reached: 127.0.0.1:$plain" "$work/stdout" 10 || fail "the broker was not reached"
waitfor "^Weight: " "$work/stdout" 20 || fail "no live weight"
prefix=qan/$(hostname)
[ "$(retained "$prefix/status")" = online ] || fail "no \"online\" retained"
print
waitfor "^$prefix/[^/]*/journal " "$b/sub.1" 10 || fail "no journal message"
topic=$(grep -m1 -o "^$prefix/[^/]*/journal" "$b/sub.1")
weight=$(retained "${topic%/journal}/weight")
[[ "$weight" == *'"weight":"12.34"'* ]] || fail "the weight retained: $weight"
# onlyretained TOPIC: what is retained on TOPIC, nothing when none is.
onlyretained() { mosquitto_sub -h 127.0.0.1 -p "$plain" --retained-only -W 2 -v -t "$1" 2>/dev/null || true; }
# Connected before the scale's first frame: no weight for a scale "00".
[ -z "$(onlyretained "$prefix/00/weight")" ] || fail "a weight retained for scale 00: $(onlyretained "$prefix/00/weight")"
# Off by default: nothing for Home Assistant.
[ -z "$(onlyretained 'homeassistant/#')" ] || fail "discovery while it is off: $(onlyretained 'homeassistant/#')"
print
print
arrived 3 "journal rows"

# The broker away for a while: the rows wait, and go once it is back.
stopbroker
waitfor "^broker lost: the connection was lost" "$work/stdout" 10 || fail "the loss was not told"
print
print
# Right after the third failed try the next is 8 s away (6.4 at the least):
# time for the broker and its subscriber to come back first even on a busy
# machine (after the second, 3.2 s were once too few, and the rows went out
# before anyone listened).
waitfor "^broker not reached: connection refused" "$work/stdout" 20 3 || fail "no third try"
startbroker
startsub
arrived 5 "journal rows"
[ "$(retained "$prefix/status")" = online ] || fail "no \"online\" after the broker's return"

# Killed with rows waiting: the next start sends them.
stopbroker
waitfor "^broker lost" "$work/stdout" 10 2 || fail "the second loss was not told"
print
print
endtool -KILL
startbroker
startsub
runtool
waitfor "^broker reached" "$work/stdout" 10 || fail "the broker was not reached after the restart"
arrived 7 "journal rows"
print
arrived 8 "journal rows"
logged=$(wc -l <"$b/mosquitto.log")
endtool
grep -q "^$prefix/status offline$" "$b/sub.$subs" || fail "no \"offline\" at the program's end"
# Ended with a goodbye: the broker has no will to publish.
for _ in $(seq 50); do
    tail -n +$((logged + 1)) "$b/mosquitto.log" | grep -q "Client qan-[0-9a-f]* disconnected\.$" && break
    sleep 0.1
done
tail -n +$((logged + 1)) "$b/mosquitto.log" | grep -q "Client qan-[0-9a-f]* disconnected\.$" ||
    fail "no goodbye at the program's end: $(tail -n +$((logged + 1)) "$b/mosquitto.log")"

# What cannot connect is told; the window goes on, a Print writes its row.
# failing CAUSE BASIC: a run with the broker keys BASIC.
failing() {
    writesettings "$port" 01 "$2"
    runtool
    waitfor "^broker not reached: $1" "$work/stdout" 15 || fail "not told \"$1\": $(grep broker "$work/stdout")"
    grep -m1 "^broker not reached" "$work/stdout"
    print
    endtool
}
failing "user or password refused" "<mqtthost>127.0.0.1</mqtthost><mqttport>$auth</mqttport><mqttuser>scale</mqttuser>"
failing "the certificate is not trusted" \
    "<mqtthost>127.0.0.1</mqtthost><mqttport>$other</mqttport><mqtttls>1</mqtttls><mqttca>$b/ca.pem</mqttca>"
failing "host not found" "<mqtthost>nohost.invalid</mqtthost><mqttport>$plain</mqttport>"
failing "the TLS settings cannot be used" \
    "<mqtthost>localhost</mqtthost><mqttport>$tls</mqttport><mqtttls>1</mqtttls><mqttca>$b/none.pem</mqttca>"
# The system's trusted certificates do not know the test CA.
failing "the certificate is not trusted" "<mqtthost>localhost</mqtthost><mqttport>$tls</mqttport><mqtttls>1</mqtttls>"
# A port that takes the connection and never answers.
silent=$(freeport) || fail "no free port"
python3 -c 'import socket, sys, time
s = socket.create_server(("127.0.0.1", int(sys.argv[1])))
print("listening", flush=True)
held = [s.accept() for _ in range(5)]
time.sleep(60)' "$silent" >"$b/silent.out" &
extra=$!
waitfor listening "$b/silent.out" 5 || fail "the silent port did not listen"
failing "no answer from the broker" "<mqtthost>127.0.0.1</mqtthost><mqttport>$silent</mqttport>"
stopextra
# The same CA, the name its certificate is for: reached; with Home
# Assistant's discovery on, the scale's config is retained, sent once.
writesettings "$port" 01 "<mqtthost>localhost</mqtthost><mqttport>$tls</mqttport><mqtttls>1</mqtttls><mqttca>$b/ca.pem</mqttca><mqttdiscovery>1</mqttdiscovery>"
mosquitto_sub -h 127.0.0.1 -p "$plain" -i ha -q 1 -v -t 'homeassistant/#' >"$b/ha" &
extra=$!
waitfor " ha [0-9] homeassistant/#" "$b/mosquitto.log" 10 || fail "the discovery subscriber did not subscribe"
runtool
waitfor "^broker reached: localhost:$tls" "$work/stdout" 10 || fail "not reached over TLS: $(grep broker "$work/stdout")"
print
arrived $(rows) "journal rows"
print
arrived $(rows) "journal rows"
python3 - "$prefix" "$b/ha" "$(onlyretained 'homeassistant/#')" <<'EOF' || fail "discovery"
import hashlib, json, re, sys
prefix, received, retained = sys.argv[1], open(sys.argv[2], encoding="utf-8").read().splitlines(), sys.argv[3]
node = re.sub("[^A-Za-z0-9-]", "_", prefix) + "_" + hashlib.sha256(prefix.encode()).hexdigest()[:8]
topic = f"homeassistant/sensor/{node}/scale_01/config"
if len(received) != 1 or not received[0].startswith(topic + " "):
    sys.exit(f"the configs received: {received}, not once on {topic}")
if retained != received[0]:
    sys.exit(f"retained: {retained!r}")
config = json.loads(received[0][len(topic) + 1:])
want = {"state_topic": f"{prefix}/01/weight", "availability_topic": f"{prefix}/status", "unit_of_measurement": "kg",
        "device_class": "weight", "unique_id": f"{node}_scale_01", "value_template": "{{ value_json.weight }}"}
for key, value in want.items():
    if config.get(key) != value:
        sys.exit(f"{key}: {config.get(key)!r}, not {value!r}")
EOF
[ -n "$(onlyretained "$prefix/01/weight")" ] || fail "no weight on the config's state topic"
endtool
stopextra
echo "PASS"
