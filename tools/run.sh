#!/usr/bin/env bash
# Runs the configuration tool's main job on its embedded default, without
# hardware: builds what is missing, makes demo settings with fresh random
# keys and a demo template in a private folder, starts kvx-sim with a
# family S controller, runs the information command through the real
# program, updates the controller's firmware with a demo image through the
# batch firmware command, runs the information command again to show the
# new revision, pushes a demo parameter document through the batch
# configuration command (the whole job: update, reset, read-back and
# compare) and shows the controller's new fingerprints, and stops the
# simulator.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"

build="${KVX_BUILD_DIR:-$root/build/release}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"${KVX_JOBS:-$(nproc)}" --target KVX431X_Kitwell_2010 kvx-sim kvx-sim-image make_template

# Everything of the demo lives in one private folder, removed at the end.
umask 077
demo="$(mktemp -d "${TMPDIR:-/tmp}/kvx431x-demo-XXXXXX")"
sim_pid=""
cleanup() {
  if [[ -n "$sim_pid" ]]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$demo"
}
trap cleanup EXIT

hex() { od -An -tx1 -N"$1" /dev/urandom | tr -d ' \n'; }

# The demo controller: vendor 1A2B, product 0001, family S firmware
# 0x13302025 (revision 37), configuration fingerprints 0x0012 and 0xABCD.
vid=1a2b pid=0001 firmware=13302025

# The identification block the simulated controller holds in its memory,
# the random-access rows of the template (group "Identification", reached
# through report 0xF3; family S keeps numbers least significant byte
# first). A configuration update writes these rows and reads them back, so
# the template must list them. One row a line: name, address, value kind
# (1 hexadecimal, 2 decimal), size in bytes, value held.
identification="Hardware ID,0x00012000,1,4,0x0000a001
Serial Number,0x00012004,2,4,1001
VendorID,0x00012008,1,2,0x$vid
ProductID,0x0001200c,1,2,0x$pid"
# The demo document gives the controller a new serial number.
document_serial=1002

settings="$demo/settings.ini"
cat >"$settings" <<EOF
; Demo installation settings: fresh random values, used by this run only.
Controllers.VendorId1 = $vid
TemplateKey = $(hex 16)
DocumentKey = $(hex 16)
DocumentIV = $(hex 8)
DeviceAuthSecret = $(hex 16)
SoftResetGuard = $(hex 2)
FlashLockCode = $(hex 3)
FlashUnlockCode = $(hex 3)
TempDir = $demo/temp
EOF
chmod 600 "$settings"
export KVX431X_SETTINGS="$settings"

# The program reads its templates from the "conf" folder beside it: a copy
# of it in the demo folder, with the controller's template built from a row
# list of the built-in default table (the rows the controller holds).
mkdir -p "$demo/bin/conf"
cp "$build/shell/KVX431X_Kitwell_2010" "$demo/bin/"
rows="$demo/template_rows.csv"
{
  echo "header,FirmwareName,S1.3.30"
  echo "header,MoreInfo,Demo template"
  while IFS=, read -r name address kind size value; do
    echo "random,Identification,,\"$name\",\"$name\",$kind,$address,$value,$size,false"
  done <<<"$identification"
  awk '
    function hex4(v) { return v ~ /^0[xX]/ ? v : sprintf("0x%04X", v) }
    /^#/ || NF < 4 { next }
    {
      label = $1
      if (NF > 4) { label = $5; for (i = 6; i <= NF; i++) label = label " " $i }
      printf "param,Config,,\"%s\",\"%s\",1,%d,%s,%s,2,0x0000,0xFFFF,false\n", $1, label, $2, hex4($3), hex4($4)
    }' "$root/tools/default_parameters.txt"
} >"$rows"
"$build/tools/make_template" "$rows" "$demo/bin/conf/Config-$((16#$firmware))"

# The simulated controller, served on a socket in the demo folder, its
# memory holding the identification block.
memory=()
while IFS=, read -r name address kind size value; do
  if [[ $kind == 2 ]]; then number=$value; else number=$((value)); fi
  bytes=""
  for ((i = 0; i < size; i++)); do bytes+=" $(printf '%02x' $(((number >> (8 * i)) & 0xff)))"; done
  memory+=(--memory "${address#0x}$bytes")
done <<<"$identification"
socket="$demo/sim/kvx-sim.sock"
"$build/simulator/kvx-sim" --socket "$socket" --family S --firmware-id "$firmware" --vid "$vid" --pid "$pid" \
  --row "XMLS_ID1 0012" --row "XMLS_ID2 ABCD" "${memory[@]}" >/dev/null 2>"$demo/kvx-sim.log" &
sim_pid=$!
for _ in $(seq 100); do
  [[ -S "$socket" ]] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$demo/kvx-sim.log" >&2; exit 1; }
  sleep 0.1
done
[[ -S "$socket" ]] || { echo "kvx-sim did not start" >&2; cat "$demo/kvx-sim.log" >&2; exit 1; }

# Runs the program in the demo folder without a display, its documents
# folder (where the configuration job leaves the parameters it read back)
# inside the demo folder; prints its output and fails unless it ended with
# status 1 and printed the expected text.
run() {
  local expect="$1"
  shift
  echo "KVX431X_Kitwell_2010 $*   (controller served by kvx-sim)"
  local status=0
  (cd "$demo" && env -u DISPLAY -u WAYLAND_DISPLAY KVX431X_HID="sim:$socket" XDG_DOCUMENTS_DIR="$demo/Documents" \
    "$demo/bin/KVX431X_Kitwell_2010" "$@") >"$demo/out.txt" 2>"$demo/err.txt" || status=$?
  cat "$demo/out.txt"
  if [[ $status -ne 1 ]] || ! grep -q "$expect" "$demo/out.txt"; then
    echo "The command failed (exit status $status):" >&2
    cat "$demo/err.txt" >&2
    exit 1
  fi
  echo "exit status $status"
  echo
}

# The information command, as the touch utility runs it.
run "FWID: 37 " info 3 1 "$vid" "$pid" ""

# A firmware update with a demo image naming firmware 0x13302031 (revision
# 49), then the controller reset and reconnected: sub-flag 1.
"$build/simulator/kvx-sim-image" --firmware-id 13302031 --bytes 8192 "$demo/fw.bin"
run "Bin Update Pass !" "$demo/fw.bin" 1 1 "$vid" "$pid" ""

# The controller now reports the new revision.
run "FWID: 49 " info 3 1 "$vid" "$pid" ""

# A configuration update with a demo document, protected with this run's
# DocumentKey: the template's identification block with the new serial
# number and its rows without the two fingerprint rows, so the controller
# takes the document's fingerprints (bytes 18-19 and 16-17 of the SHA-1
# digest of the file as stored). Sub-flag 1, the whole job: the document
# written and stored in the controller's P-Flash, the controller reset and
# awaited, then read back and compared with the document and its
# fingerprint.
document_rows="$demo/document_rows.csv"
{
  echo "header,FirmwareName,S1.3.30"
  echo "header,MoreInfo,Demo parameters"
  grep '^random,' "$rows" | sed "s/^\(random,[^,]*,,\"Serial Number\",[^,]*,2,[^,]*,\)[^,]*/\1$document_serial/"
  grep '^param,' "$rows" | grep -v '"XMLS_ID[12]"'
} >"$document_rows"
"$build/tools/make_template" --key DocumentKey "$document_rows" "$demo/params.xmls"
digest="$(sha1sum "$demo/params.xmls" | cut -c1-40 | tr a-f A-F)"
run "Xml Update Pass !" "$demo/params.xmls" 2 1 "$vid" "$pid" ""

# The controller now reports the document's fingerprints.
run "XML_ID1: ${digest:36:4}     XML_ID2: ${digest:32:4}" info 3 1 "$vid" "$pid" ""
