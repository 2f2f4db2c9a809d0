# Sourced after lib.sh by the scripts that publish to a real broker (the
# Linux program's, tests/e2e/broker.sh, and the Windows program's under Wine,
# tests/windows/broker.sh): Debian's mosquitto on 127.0.0.1 with a test CA,
# read with mosquitto_sub. brokersetup makes $b and its listeners, each on a
# free port of its own:
#   plain    no TLS, anonymous (the subscriber's)
#   tls      TLS, a certificate for "localhost", anonymous
#   auth     no TLS, the password file (user "scale", password "secret")
#   other    TLS, a certificate for "otherhost" only, anonymous
#   secure   TLS for "localhost" and the password file
# Sets topic once the first journal message came (see check).
for command in mosquitto mosquitto_sub mosquitto_passwd openssl python3; do
    command -v "$command" >/dev/null || fail "$command is missing: run scripts/install-deps"
done

brokerpid="" subpid="" subs=0 b=""
stopbroker() {
    [ -n "$brokerpid" ] && kill "$brokerpid" 2>/dev/null && wait "$brokerpid" 2>/dev/null || true
    brokerpid=""
}
stopsub() {
    [ -n "$subpid" ] && kill "$subpid" 2>/dev/null && wait "$subpid" 2>/dev/null || true
    subpid=""
}

# brokersetup: the CA, the certificates, the password file and the broker's
# configuration in $work/broker ($b); the broker is not started.
brokersetup() {
    b=$work/broker
    mkdir "$b"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=qan-test-ca -keyout "$b/ca.key" -out "$b/ca.pem" \
        2>"$b/openssl.err" || fail "no CA: $(cat "$b/openssl.err")"
    local name
    for name in localhost otherhost; do
        openssl req -newkey rsa:2048 -nodes -subj "/CN=$name" -keyout "$b/$name.key" -out "$b/$name.csr" \
            2>>"$b/openssl.err"
        printf 'subjectAltName=DNS:%s\n' "$name" >"$b/$name.ext"
        openssl x509 -req -in "$b/$name.csr" -CA "$b/ca.pem" -CAkey "$b/ca.key" -CAcreateserial -days 2 \
            -extfile "$b/$name.ext" -out "$b/$name.pem" 2>>"$b/openssl.err" || fail "no certificate for $name"
    done
    mosquitto_passwd -c -b "$b/passwd" scale secret || fail "no password file"
    chmod 600 "$b/passwd"

    plain=$(freeport) tls=$(freeport) auth=$(freeport) other=$(freeport) secure=$(freeport) || fail "no free port"
    cat >"$b/mosquitto.conf" <<CONF
user $(id -un)
persistence false
log_dest file $b/mosquitto.log
log_type all
per_listener_settings true
listener $plain 127.0.0.1
allow_anonymous true
listener $tls 127.0.0.1
allow_anonymous true
cafile $b/ca.pem
certfile $b/localhost.pem
keyfile $b/localhost.key
listener $auth 127.0.0.1
allow_anonymous false
password_file $b/passwd
listener $other 127.0.0.1
allow_anonymous true
cafile $b/ca.pem
certfile $b/otherhost.pem
keyfile $b/otherhost.key
listener $secure 127.0.0.1
allow_anonymous false
password_file $b/passwd
cafile $b/ca.pem
certfile $b/localhost.pem
keyfile $b/localhost.key
CONF
}

startbroker() {
    mosquitto -c "$b/mosquitto.conf" 2>>"$b/stderr" &
    brokerpid=$!
    for _ in $(seq 50); do
        [ -n "$(ss -Htln "sport = :$plain")" ] && return 0
        sleep 0.1
    done
    fail "the broker did not start: $(cat "$b/stderr" "$b/mosquitto.log" 2>/dev/null)"
}
# startsub: a new subscriber to everything the program publishes, its lines
# in $b/sub.N; until the broker has its subscription.
startsub() {
    stopsub
    subs=$((subs + 1))
    mosquitto_sub -h 127.0.0.1 -p "$plain" -i "sub$subs" -q 1 -v -t 'qan/#' >"$b/sub.$subs" &
    subpid=$!
    waitfor " sub$subs [0-9] qan/#" "$b/mosquitto.log" 10 || fail "the subscriber did not subscribe"
}
# retained TOPIC: the retained message on TOPIC.
retained() { mosquitto_sub -h 127.0.0.1 -p "$plain" -C 1 -W 5 -t "$1"; }

rows() { { wc -l <"$work/QAN.csv"; } 2>/dev/null || echo 0; }
# print: a Print at the scale, until its row is in the journal.
print() {
    local before
    before=$(rows)
    scale key print
    journalrows $((before + 1)) 10 || fail "the Print wrote no row"
}

# check: every row of the journal arrived as the file holds it, in order,
# under one id each; prints how many did.
check() {
    python3 - "$work/QAN.csv" "$topic" "$b"/sub.* <<'EOF'
import json, sys
journal, topic, subs = sys.argv[1], sys.argv[2], sys.argv[3:]
rows = open(journal, "rb").read().decode("latin-1").split("\r\n")[:-1]
seen, order = {}, []
for name in sorted(subs, key=lambda n: int(n.rsplit(".", 1)[1])):
    for line in open(name, "rb").read().decode("utf-8").splitlines():
        if not line.startswith(topic + " "):
            continue
        payload = line[len(topic) + 1:]
        message = json.loads(payload)
        if set(message) != {"id", "row", "fields", "line"}:
            sys.exit(f"fields of {payload}")
        if message["id"] in seen:
            if seen[message["id"]] != payload:
                sys.exit(f"id {message['id']} twice, with two payloads")
            continue
        seen[message["id"]] = payload
        order.append(message)
lines = [m["line"] for m in order]
if lines != rows[:len(lines)]:
    sys.exit(f"arrived {lines}, the journal holds {rows}")
for m in order:
    if ";".join(f'"{f}"' for f in m["fields"]) != m["line"]:
        sys.exit(f"the fields are not the line: {m}")
print(len(lines))
EOF
}
# arrived N WHAT: until `check` (the journal's above, or the script's own)
# counts N messages arrived, for 15 s at most; it says why when one is wrong.
arrived() {
    local got=0
    for _ in $(seq 150); do
        got=$(check) || fail "$2 messages: $got"
        [ "$got" -ge "$1" ] && return 0
        sleep 0.1
    done
    fail "$got of $1 $2 arrived"
}
