#!/usr/bin/env bash
# tools/udev/make-rules.sh with the settings written either way the settings
# reader takes them, with none, and with a file others can read.
# Needs KVX_VENDOR_IDS (the built kvx-vendor-ids).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0
settings() { printf "$1" > "$work/s.ini"; chmod "${2:-600}" "$work/s.ini"; }
expect_rules() {   # what, the vendor ids expected in order
    local what="$1"; shift
    rm -f "$work/out.rules"
    if ! "$here/../udev/make-rules.sh" "$work/out.rules" "$work/s.ini" 2>"$work/err"; then
        echo "FAIL $what: $(cat "$work/err")"; fail=1; return
    fi
    local got
    got="$(grep -o 'idVendor}=="[0-9a-f]*", TAG' "$work/out.rules" | cut -d'"' -f2 | tr '\n' ' ')"
    [ "$got" = "$* " ] || { echo "FAIL $what: rules for '$got', expected '$* '"; fail=1; }
    grep -q 'idVendor}=="ffff", ATTRS{idProduct}=="0001"' "$work/out.rules" || { echo "FAIL $what: no recovery rule"; fail=1; }
}
expect_refusal() {   # what, part of the message
    rm -f "$work/out.rules"
    if "$here/../udev/make-rules.sh" "$work/out.rules" "$work/s.ini" 2>"$work/err" || [ -e "$work/out.rules" ]; then
        echo "FAIL $1: rules were written"; fail=1; return
    fi
    grep -q "$2" "$work/err" || { echo "FAIL $1: message '$(cat "$work/err")'"; fail=1; }
}

settings '[Controllers]\r\nVendorId1 = 1A2B\r\nVendorId2=0x00c3\r\n'
expect_rules "section form" 00c3 1a2b
settings 'DocumentKey = 00\nControllers.VendorId1 = 1a2b\nControllers.VendorId3 = "2222"\n'
expect_rules "dotted form, as the demo settings" 1a2b 2222
settings 'Controllers.VendorId1 = 1a2b\n[Controllers]\nVendorId2 = 1a2b\n'
expect_rules "the same id twice" 1a2b
settings '[Other]\nVendorId1 = 1a2b\n'
expect_refusal "no vendor id" "no controller vendor id"
settings 'Controllers.VendorId1 = 1a2b\n' 644
expect_refusal "a settings file others can read" "accessible by other users"
exit $fail
