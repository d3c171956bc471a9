#!/usr/bin/env bash
# Writes the udev rules for the controllers of this installation: the
# template 70-kvx431x.rules.in with one rule per vendor id of the settings
# [Controllers] VendorId1 .. VendorId3 (hexadecimal). The output file is
# written whole (temporary file, then rename); installing it is left to the
# administrator:
#
#   tools/udev/make-rules.sh 70-kvx431x.rules [settings.ini]
#   sudo install -m 0644 70-kvx431x.rules /etc/udev/rules.d/
#   sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=hidraw
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: make-rules.sh <output rules file> [settings file]}"
settings="${2:-${KVX431X_SETTINGS:-${XDG_CONFIG_HOME:-$HOME/.config}/kvx431x/settings.ini}}"
[ -r "$settings" ] || { echo "make-rules.sh: cannot read the settings file $settings" >&2; exit 1; }

# VendorIdN values of section [Controllers], keys and section in any case.
vids="$(awk '
    { sub(/\r$/, "") }
    /^[ \t]*[;#]/ { next }
    /^[ \t]*\[/ { s = tolower($0); gsub(/[ \t\[\]]/, "", s); section = s; next }
    section == "controllers" && index($0, "=") {
        k = tolower(substr($0, 1, index($0, "=") - 1)); gsub(/[ \t]/, "", k)
        v = tolower(substr($0, index($0, "=") + 1)); gsub(/[ \t"]/, "", v); sub(/^0x/, "", v)
        if (k ~ /^vendorid[123]$/ && v ~ /^[0-9a-f]+$/ && length(v) <= 4) {
            while (length(v) < 4) v = "0" v
            print v
        }
    }' "$settings")"
if [ -z "$vids" ]; then
    echo "make-rules.sh: no [Controllers] VendorId1..VendorId3 in $settings" >&2
    exit 1
fi
rules=""
for v in $(printf '%s\n' "$vids" | sort -u); do
    rules+="SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"$v\", TAG+=\"uaccess\""$'\n'
done
tmp="$(mktemp "$(dirname "$out")/.kvx431x-rules.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
while IFS= read -r line; do
    if [ "$line" = "@VENDOR_RULES@" ]; then printf '%s' "$rules"; else printf '%s\n' "$line"; fi
done < "$here/70-kvx431x.rules.in" > "$tmp"
chmod 0644 "$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "make-rules.sh: wrote $out" >&2
