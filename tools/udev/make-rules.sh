#!/usr/bin/env bash
# Writes the udev rules for the controllers of this installation: the
# template 70-kvx431x.rules.in with one rule per vendor id of the settings
# VendorId1 .. VendorId3 of section Controllers (hexadecimal), as
# kvx-vendor-ids reads them. The output file is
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

# The vendor ids as the programs read the settings ("[Controllers]" with
# "VendorId1 = ...", or "Controllers.VendorId1 = ..."): printed by the
# project's own reader, so that the rules and the programs always agree.
reader="${KVX_VENDOR_IDS:-}"
if [ -z "$reader" ]; then
    reader="$(command -v kvx-vendor-ids || true)"
    for b in "${KVX_BUILD_DIR:-$here/../../build/release}" "$here/../../build/release"; do
        [ -n "$reader" ] && break
        [ -x "$b/tools/kvx-vendor-ids" ] && reader="$b/tools/kvx-vendor-ids"
    done
fi
if [ -z "$reader" ] || [ ! -x "$reader" ]; then
    echo "make-rules.sh: kvx-vendor-ids was not found; build it (cmake --build build/release --target kvx-vendor-ids)" \
         "or name it in KVX_VENDOR_IDS" >&2
    exit 1
fi
vids="$("$reader" --settings "$settings")" || exit 1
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
