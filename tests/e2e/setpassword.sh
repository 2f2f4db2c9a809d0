#!/usr/bin/env bash
# --set-password with no Secret Service (the session bus points nowhere): the
# password goes into the file the settings name, the owner's alone, and
# nothing is printed; an empty line removes it; a file that others could read
# or that is a link is refused with its cause and status 12; at a terminal
# the password typed is not echoed.
#   setpassword.sh TOOL
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    echo "--- standard output:"; cat "$work/out" 2>/dev/null || true
    echo "--- standard error:"; cat "$work/err" 2>/dev/null || true
    exit 1
}
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
mkdir "$work/run"
printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
    '<settings><basic><mqttuser>scale1</mqttuser><mqttpasswordfile>secret/mqtt</mqttpasswordfile></basic><extended/></settings>' \
    >"$work/run/qan-com.xml"
mkdir "$work/run/secret"
file=$work/run/secret/mqtt

# run EXPECTED INPUT ARGS...: the tool in the working folder, INPUT on standard input.
run() {
    local expected=$1 input=$2 status=0
    shift 2
    (cd "$work/run" && printf '%b' "$input" | env -u DISPLAY -u WAYLAND_DISPLAY "$tool" "$@") \
        >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq "$expected" ] || fail "$* gave exit status $status, not $expected"
}

run 0 'pass w\xc3\xb6rd\n' --set-password mqtt
[ -s "$work/out" ] || [ -s "$work/err" ] && fail "printed something"
[ "$(stat -c %a "$file")" = 600 ] || fail "the file's mode is $(stat -c %a "$file"), not 600"
[ "$(cat "$file")" = "pass wörd" ] || fail "the file holds '$(cat "$file")'"
grep -q "wörd" "$work/run/qan-com.xml" && fail "the password is in the settings file"
# A line end from Windows, and no line end at all.
run 0 'second\r\n' --set-password mqtt
[ "$(cat "$file")" = second ] || fail "the CR stayed: '$(cat "$file")'"
run 0 'third' --set-password mqtt
[ "$(cat "$file")" = third ] || fail "a last line without its end is not taken"

run 0 '\n' --set-password mqtt
[ -e "$file" ] && fail "an empty line did not remove the password"
run 12 '' --set-password mqtt
grep -q "no password on standard input" "$work/err" || fail "no cause for the empty input"

# What the settings name is refused when it is not the owner's own file.
ln -s "$work/elsewhere" "$file"
run 12 'pass\n' --set-password mqtt
grep -q "^qan-setup-tool: .*is a symbolic link (no Secret Service: " "$work/err" || fail "no cause for the link"
[ -e "$work/elsewhere" ] && fail "written through the link"
rm "$file"
mkfifo "$file"
run 12 'pass\n' --set-password mqtt
grep -q "is not a regular file" "$work/err" || fail "no cause for the FIFO"
rm "$file"

run 2 '' --set-password
grep -q "^Usage: qan-setup-tool" "$work/err" || fail "no usage without NAME"

# At a terminal: the password is not echoed, the Enter is.
(cd "$work/run" && python3 - "$tool" >"$work/out" 2>"$work/err") <<'PYTHON' || fail "the terminal run failed"
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "--set-password", "mqtt"])
# Typed once the echo is off: the terminal shows ECHO cleared.
import termios
for _ in range(100):
    if not termios.tcgetattr(fd)[3] & termios.ECHO:
        break
    time.sleep(0.05)
os.write(fd, b"typed secret\n")
shown = b""
while True:
    ready, _, _ = select.select([fd], [], [], 10)
    if not ready:
        sys.exit("no end")
    try:
        chunk = os.read(fd, 1024)
    except OSError:
        break
    if not chunk:
        break
    shown += chunk
_, status = os.waitpid(pid, 0)
print(repr(shown))
sys.exit(0 if os.waitstatus_to_exitcode(status) == 0 and b"typed" not in shown else 1)
PYTHON
[ "$(cat "$file")" = "typed secret" ] || fail "the typed password is not stored"
echo PASS
