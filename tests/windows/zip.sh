#!/usr/bin/env bash
# The portable zip as an operator unpacks it: the program, its icon and
# catalogues, and a README.txt whose every line ends in CR LF.
#   zip.sh ZIP
set -euo pipefail
zip=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
listing=$(unzip -Z1 "$zip")
for file in qan-setup-tool.exe qan.ico README.txt locale/de/LC_MESSAGES/qan-com.mo; do
    grep -qx "qan-setup-tool/$file" <<<"$listing" || fail "not in the zip: $file"
done
lf=$(unzip -p "$zip" qan-setup-tool/README.txt | tr -cd '\n' | wc -c)
crlf=$(unzip -p "$zip" qan-setup-tool/README.txt | grep -c $'\r$' || true)
[ "$lf" -gt 0 ] && [ "$lf" = "$crlf" ] || fail "README.txt: $crlf of $lf lines end in CR LF"
echo "zip: the files, README.txt in CR LF"
