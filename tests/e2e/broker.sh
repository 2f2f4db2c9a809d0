#!/usr/bin/env bash
# Publishing to a real broker: Debian's mosquitto on the loopback address
# with listeners of its own (plain; TLS for "localhost"; plain with a
# password file; TLS for "otherhost" only), read with mosquitto_sub. Every
# journal row arrives as the file holds it, in order, a repeat only under
# its own id; the status "online" and the weight are retained; rows printed
# while the broker is stopped arrive once it is back, and so do those a
# killed program left waiting, after its next start. A user the broker
# refuses, a certificate for another name and a name that does not resolve
# are told, and a Print still writes its row.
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
print
print
arrived 3

# The broker away for a while: the rows wait, and go once it is back.
stopbroker
waitfor "^broker lost: the connection was lost" "$work/stdout" 10 || fail "the loss was not told"
print
print
# Right after a failed try the next is seconds away: time for the broker and
# its subscriber to come back first.
waitfor "^broker not reached: connection refused" "$work/stdout" 20 2 || fail "no second try"
startbroker
startsub
arrived 5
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
arrived 7
print
arrived 8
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
# The same CA, the name its certificate is for: reached.
writesettings "$port" 01 "<mqtthost>localhost</mqtthost><mqttport>$tls</mqttport><mqtttls>1</mqtttls><mqttca>$b/ca.pem</mqttca>"
runtool
waitfor "^broker reached: localhost:$tls" "$work/stdout" 10 || fail "not reached over TLS: $(grep broker "$work/stdout")"
print
arrived $(rows)
endtool
echo "PASS"
