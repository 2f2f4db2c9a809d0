#!/usr/bin/env bash
# The guide's example page in a real browser, headless Chromium, against the
# real program and the simulator: served from an origin the setting lists, it
# reads /weight (also with a header of its own, after a preflight) and
# /journal and follows /live, and what it shows is what the simulator sent
# and the journal holds; the same page from a site not listed reads nothing,
# its requests, its preflight, its image and its WebSocket answered with 403.
# A page of that site that holds connections by the hundred with preconnects
# keeps no one from /weight.
#   browser.sh TOOL XWINDOW SIMULATOR RUNDIR
set -euo pipefail
here=$(dirname "$0")
source "$here/lib.sh"
tool=$1 xwindow=$2 simulator=$3 rundir=$4
for command in chromium python3 curl ss; do
    command -v "$command" >/dev/null || fail "$command is missing: run scripts/install-deps"
done

newworkfolder "$rundir"
browser="" servers=()
# closepage: ends the browser with every process it started; what it logged
# stays.
closepage() {
    [ -n "$browser" ] || return 0
    # It ends on TERM at once, its helpers soon after; what is left after 5 s
    # is killed.
    kill -TERM -- "-$browser" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 -- "-$browser" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$browser" 2>/dev/null || true
    wait "$browser" 2>/dev/null || true
    browser=""
}
# stoppages: closepage, and the static servers end.
stoppages() {
    closepage
    for server in "${servers[@]}"; do
        kill -TERM "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    done
    servers=()
}
trap 'stoppages; stopall' EXIT

fifosimulator "$simulator"
live=$(freeport) || fail "no free port"

# The example page of the guide, pointed at this run's port, and before it the
# script that reports what it shows.
mkdir "$work/site"
page=$(sed -n '/^\*\*Example page\*\*/,/^```$/p' "$here/../../docs/guide.md" | sed -n '/^```html$/,/^```$/p' | sed '1d;$d')
[ -n "$page" ] || fail "no example page in the guide"
grep -q 'localhost:8765' <<<"$page" || fail "the guide's example page names no localhost:8765"
printf '<script src="report.js"></script>\n%s\n' "${page//localhost:8765/localhost:$live}" >"$work/site/page.html"
cp "$here/browser/report.js" "$here/browser/preconnect.html" "$work/site/"
: >"$work/site/seen"

# site NAME: a static server of $work/site on a port of its own, logging each
# request to $work/NAME.log.
site() {
    python3 -u -m http.server --bind 127.0.0.1 --directory "$work/site" 0 >"$work/$1.out" 2>"$work/$1.log" &
    servers+=($!)
}
# siteport NAME: once the static server NAME listens, sets siteport to its port.
siteport() {
    waitfor "^Serving HTTP on 127.0.0.1 port [0-9]" "$work/$1.out" 20 || fail "the static server $1 did not start"
    siteport=$(sed -n 's/^Serving HTTP on 127.0.0.1 port \([0-9]*\) .*/\1/p' "$work/$1.out")
}
site listed
site other
siteport listed
listed=http://localhost:$siteport
siteport other
# Another site, not only another origin: what it has the browser fetch
# without an Origin is marked cross-site.
other=http://127.0.0.1:$siteport

# seen SITE WHAT: what the page from SITE told for WHAT, in order, a line each.
seen() {
    local value
    sed -n "s|.*\"GET /seen?$2=\([^ ]*\) HTTP/1.1\" .*|\1|p" "$work/$1.log" | while read -r value; do
        printf '%b\n' "${value//%/\\x}"
    done
}
# waitseen SITE WHAT VALUE: until the page from SITE told VALUE for WHAT.
waitseen() {
    for _ in $(seq 300); do
        seen "$1" "$2" | grep -qxF -- "$3" && return 0
        sleep 0.1
    done
    fail "the page from $1 did not show $2 \"$3\"; it told: $(seen "$1" "$2" | tr '\n' '|')"
}

# openpage SITE ORIGIN [PAGE]: PAGE (page.html) from ORIGIN, the static server SITE, in a new
# headless Chromium with a profile, home and net log of its own in $work; no
# name but localhost and the names under it resolves, and no address but
# 127.0.0.1 is reached, so it reaches nothing beyond this PC.
openpage() {
    local flags=(--headless --user-data-dir="$work/$1.profile" --log-net-log="$work/$1.netlog"
        --no-first-run --disable-background-networking --disable-component-update --disable-sync
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE *.localhost, EXCLUDE 127.0.0.1")
    # Its sandbox refuses to start as root.
    [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
    mkdir "$work/$1.home"
    # Its temporary folders too: they would outlive it in /tmp.
    HOME="$work/$1.home" XDG_CONFIG_HOME="$work/$1.home" XDG_CACHE_HOME="$work/$1.home" TMPDIR="$work/$1.home" \
        setsid chromium "${flags[@]}" "$2/${3:-page.html}" >"$work/$1.browser" 2>&1 </dev/null &
    browser=$!
}

writesettings "$port" 01 "<liveport>$live</liveport><liveorigins>$listed</liveorigins>"
starttool
waitfor "serving on port $live" "$work/stdout" 10 || fail "not serving"
# weighs WEIGHT: until /weight, asked with curl, says WEIGHT.
weighs() {
    for _ in $(seq 50); do
        curl -s -m 5 "http://127.0.0.1:$live/weight" | grep -q "\"weight\":\"$1\"" && return 0
        sleep 0.1
    done
    fail "the program does not show $1"
}
# journalrow N: row N of the journal file as the page shows it.
journalrow() { sed -n "$1p" "$work/QAN.csv" | tr -d '"\r' | tr ';' ' '; }

# A row from before the page was opened, and the weight it opens on.
scale weight 2000
weighs 20.00
scale key print
waitfor "data saved in" "$work/stdout" 10 || fail "the Print wrote no row"
scale weight 1234
weighs 12.34

openpage listed "$listed"
waitseen listed live open
waitseen listed fetched "12.34 kg"
waitseen listed preflighted "12.34 kg"
waitseen listed weight "12.34 kg"
waitseen listed row "$(journalrow 1)"
for weight in 7.50 30.00 0.25; do
    scale weight "${weight/./}"
    waitseen listed weight "$weight kg"
done
scale key print
waitfor "data saved in" "$work/stdout" 10 2 || fail "the second Print wrote no row"
waitseen listed row "$(journalrow 2)"
closepage
# Each weight once, in the order sent, and nothing else; the two rows once.
shown=$(seen listed weight | uniq | tr '\n' '|')
[ "$shown" = "–|12.34 kg|7.50 kg|30.00 kg|0.25 kg|" ] || fail "the page showed $shown"
[ "$(seen listed row)" = "$(journalrow 1; journalrow 2)" ] || fail "the page showed the rows $(seen listed row | tr '\n' '|')"
[ "$(seen listed fetched)" = "12.34 kg" ] || fail "/weight gave the page $(seen listed fetched | tr '\n' '|')"

# The origin not listed: the fetch of /weight fails, the WebSocket closes
# unopened, so the rows are never asked for, and the page shows nothing but
# its placeholder.
openpage other "$other"
waitseen other fetched TypeError
waitseen other preflighted TypeError
waitseen other image error
waitseen other live "closed 1006"
closepage
[ "$(seen other weight)" = "–" ] || fail "the page from $other showed the weights $(seen other weight | tr '\n' '|')"
[ -z "$(seen other row)" ] || fail "the page from $other showed the rows $(seen other row | tr '\n' '|')"
! seen other live | grep -qx open || fail "the WebSocket opened for $other"
# What the browser was answered, from its net log: the endpoint's 403 alone.
python3 "$here/browser/replies.py" "$work/other.netlog" | grep ":$live/" | sort -u >"$work/refused"
expected="http://localhost:$live/weight 403
http://localhost:$live/weight?image 403
ws://localhost:$live/live 403"
[ "$(cat "$work/refused")" = "$expected" ] || fail "the endpoint answered $other: $(cat "$work/refused")"

# A page that opens 40 connections every 1.5 s and sends nothing on them:
# every request is answered while it runs.
openpage preconnect "$other" "preconnect.html#$live"
held=0
for _ in $(seq 100); do
    held=$(ss -Htn state established "dport = :$live" | wc -l)
    [ "$held" -ge 16 ] && break
    sleep 0.1
done
[ "$held" -ge 16 ] || fail "the preconnect page holds only $held connections"
for i in $(seq 20); do
    status=$(curl -s -m 5 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$live/weight" || true)
    [ "$status" = 200 ] || fail "request $i while the page holds $held connections: $status"
    sleep 0.5
done
closepage

closeandexpectexit
echo "PASS"
