#!/usr/bin/env bash
# The portable zip as an operator unpacks it: the program, its icon and
# catalogues, and a README.txt and the notices of what the program links, whose
# every line ends in CR LF.
#   zip.sh ZIP
set -euo pipefail
zip=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
listing=$(unzip -Z1 "$zip")
for file in qan-setup-tool.exe qan.ico README.txt NOTICES.txt locale/de/LC_MESSAGES/qan-com.mo; do
    grep -qx "qan-setup-tool/$file" <<<"$listing" || fail "not in the zip: $file"
done
for text in README.txt NOTICES.txt; do
    lf=$(unzip -p "$zip" "qan-setup-tool/$text" | tr -cd '\n' | wc -c)
    crlf=$(unzip -p "$zip" "qan-setup-tool/$text" | grep -c $'\r$' || true)
    [ "$lf" -gt 0 ] && [ "$lf" = "$crlf" ] || fail "$text: $crlf of $lf lines end in CR LF"
done
# Each library linked into the program, with the licence texts the notices
# point to and Windows lacks.
notices=$(unzip -p "$zip" qan-setup-tool/NOTICES.txt | tr -d '\r')
for owed in "==== qt6-base " "==== qt6-serialport " "==== pugixml " "==== mingw-w64 " \
    "==== gcc-mingw-w64 " "==== openssl 3." "==== mosquitto 2." \
    "GNU LESSER GENERAL PUBLIC LICENSE" "GNU GENERAL PUBLIC LICENSE" "Apache License" \
    "Eclipse Public License - v 2.0" "Eclipse Distribution License - v 1.0" \
    "relink kit"; do
    grep -qF "$owed" <<<"$notices" || fail "NOTICES.txt lacks: $owed"
done
# Qt SVG's generator, where the program links it: its SVG header is in the program.
if unzip -p "$zip" qan-setup-tool/qan-setup-tool.exe | grep -qaF 'baseProfile="tiny"'; then
    grep -qF "==== qt6-svg " <<<"$notices" || fail "NOTICES.txt lacks: ==== qt6-svg"
fi
echo "zip: the files, README.txt and NOTICES.txt in CR LF, the notices of each library"
