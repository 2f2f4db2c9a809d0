#!/usr/bin/env bash
# The Windows program under Wine publishing to Debian's mosquitto on the
# Linux side, over TLS with the test CA and a user whose password the
# Credential Manager holds (stored by --set-password mqtt): the status
# "online", each journal row of Prints at the simulator as QAN.csv holds it,
# "offline" and a goodbye when the window is closed. A certificate for
# another host and the test CA that Windows' trusted roots do not hold are
# refused, a CA file that is not there and a port nothing listens on too;
# each with its cause.
#   broker.sh TOOL SIMULATOR XWINDOW RUNDIR   (needs WINEPREFIX)
set -euo pipefail
source "$(dirname "$0")/winelib.sh"
source "$(dirname "$0")/../e2e/brokerlib.sh"
tool=$(realpath "$1") simulator=$2 xwindow=$3 rundir=$4

# forgetpassword: the prefix is the other tests' too; an empty line removes it.
stored=""
forgetpassword() {
    [ -n "$stored" ] && (cd "$work" && echo | wine "$tool" --set-password mqtt) >/dev/null 2>&1
    stored=""
}
newworkfolder "$rundir"
trap 'stopsub; stopbroker; forgetpassword; stopwine' EXIT
brokersetup
# Before Wine's first start, whose services keep the display they found.
startxvfb "$work" || fail "no X server"

fifosimulator "$simulator"
mapcom1 "$port"
startbroker
startsub

(cd "$work" && echo secret | wine "$tool" --set-password mqtt) >"$work/setpassword" 2>&1 ||
    fail "--set-password mqtt: $(cat "$work/setpassword")"
stored=1

# settings BASIC: COM1, the working folder, and the broker's keys BASIC holds.
settings() {
    printf '<settings><basic><language>en</language><unit>kg</unit><comport>COM1</comport><channel>01</channel><baudrate>9600</baudrate><folder>%s</folder>%s</basic><extended/></settings>\n' \
        "$(windows "$work")" "$1" >"$work/qan-com.xml"
}
endprogram() {
    "$xwindow" close "$title"
    wait "$program" || fail "exit status $?"
    program=""
    wineserver -w
}

ca=$(windows "$b/ca.pem")
settings "<mqtthost>localhost</mqtthost><mqttport>$secure</mqttport><mqtttls>1</mqtttls><mqttca>$ca</mqttca><mqttuser>scale</mqttuser>"
startprogram
waitfor "^broker reached: localhost:$secure" "$work/stdout" 30 ||
    fail "not reached over TLS: $(grep -i broker "$work/stdout")"
# The broker knew the user by the password the Credential Manager gave.
grep -q "New client connected from 127.0.0.1:[0-9]* as qan-[0-9a-f]* (.*u'scale')" "$b/mosquitto.log" ||
    fail "not connected as the user: $(grep 'New client' "$b/mosquitto.log")"
waitfor "^Weight: " "$work/stdout" 30 || fail "no live weight"
waitfor "^qan/[^/ ]*/status online$" "$b/sub.1" 10 || fail "no \"online\": $(cat "$b/sub.1")"
prefix=$(grep -m1 -o "^qan/[^/ ]*" "$b/sub.1")
[ "$(retained "$prefix/status")" = online ] || fail "no \"online\" retained"
print
waitfor "^$prefix/[^/]*/journal " "$b/sub.1" 10 || fail "no journal message"
topic=$(grep -m1 -o "^$prefix/[^/]*/journal" "$b/sub.1")
print
print
arrived 3 "journal rows"
logged=$(wc -l <"$b/mosquitto.log")
endprogram
waitfor "^$prefix/status offline$" "$b/sub.1" 10 || fail "no \"offline\" at the program's end"
tail -n +$((logged + 1)) "$b/mosquitto.log" | grep -q "Client qan-[0-9a-f]* disconnected\.$" ||
    fail "no goodbye at the program's end: $(tail -n +$((logged + 1)) "$b/mosquitto.log")"

# refused CAUSE REASON BASIC: the program with the broker's keys BASIC is
# told CAUSE, with the reason of OpenSSL or Winsock, and a Print still writes its row.
refused() {
    settings "$3"
    startprogram
    waitfor "^broker not reached: $1" "$work/stdout" 30 ||
        fail "not told \"$1\": $(grep -i broker "$work/stdout")"
    grep -m1 "^broker not reached" "$work/stdout"
    waitfor "^Weight: " "$work/stdout" 30 || fail "no live weight"
    grep -q "^broker not reached: $1: .*$2" "$work/stdout" ||
        fail "no reason given: $(grep -m1 "^broker not reached" "$work/stdout")"
    print
    endprogram
}
untrusted="the certificate is not trusted"
# The test CA, a certificate for "otherhost" alone.
refused "$untrusted" "certificate verify failed" \
    "<mqtthost>localhost</mqtthost><mqttport>$other</mqttport><mqtttls>1</mqtttls><mqttca>$ca</mqttca>"
# No CA file: Windows' trusted roots, which do not hold the test CA.
refused "$untrusted" "certificate verify failed" "<mqtthost>localhost</mqtthost><mqttport>$tls</mqttport><mqtttls>1</mqtttls>"
grep -q "^the system's trusted certificates: [1-9]" "$work/stdout" ||
    fail "no trusted roots read from Windows: $(grep "trusted certificates" "$work/stdout")"
# A CA file that is not there, named with the C library's words.
refused "the TLS settings cannot be used" "none.pem: No such file or directory" \
    "<mqtthost>localhost</mqtthost><mqttport>$tls</mqttport><mqtttls>1</mqtttls><mqttca>$(windows "$b/none.pem")</mqttca>"
# Nothing listens: Winsock's error, in its own words (no "Unknown error").
closed=$(freeport) || fail "no free port"
refused "connection refused" "[a-z]" "<mqtthost>127.0.0.1</mqtthost><mqttport>$closed</mqttport>"
grep -qi "^broker not reached: connection refused: .*unknown error" "$work/stdout" &&
    fail "the system's words are not Winsock's: $(grep -m1 "^broker not reached" "$work/stdout")"
echo "PASS"
