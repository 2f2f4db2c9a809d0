#!/usr/bin/env bash
# The program started from a Windows console: cmd under Wine on a pty, which
# Wine makes a console that shows on the terminal. The usage error names a
# folder, "Łódź Müller", that neither the ANSI nor the OEM code page holds:
# it shows whole only when written as text (WriteConsoleW).
#   console.sh TOOL   (needs WINEPREFIX)
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/typescript" 2>/dev/null; exit 1; }

cat >"$work/run.sh" <<INNER
#!/usr/bin/env bash
wine cmd /c 'Z:${tool//\//\\}' --read-data --port COM9 --folder 'Z:\\nowhere\\Łódź Müller'
echo "status=\$?"
INNER
chmod +x "$work/run.sh"
timeout 60 script -qec "$work/run.sh" "$work/typescript" >/dev/null 2>&1 || fail "the console run did not end"
grep -aqF "qan-setup-tool: no folder 'Z:\\nowhere\\Łódź Müller'" "$work/typescript" ||
    fail "the folder's name is not shown whole on the console"
grep -aq "status=2" "$work/typescript" || fail "not the usage status 2"
echo PASS
