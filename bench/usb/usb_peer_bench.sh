#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Frames per second of the frame loop over the simulated USB device on the full-speed model, for
# Kelvara's usb backend and for the same loop written with pyvisa-py (when python3-pyvisa-py is
# installed), beside the model's ceiling, with the meter's own time per frame at 0 and at 1 ms.
#
#   bench/usb/usb_peer_bench.sh [BUILD_DIR] [--seconds N] [--realtime]
#
# --realtime runs each loop, and the simulated device serving it, at real-time priority on one
# processor (root): the emulated bus answers every USB request from another thread, and on a
# machine with more runnable work than cores, or in a virtual machine where waking a thread on
# another processor is slow, each request would otherwise wait for the scheduler, which a real
# host's USB stack, answering in interrupt context, never does. Both loops get the same
# treatment.
set -euo pipefail

build=build/default
seconds=3
realtime=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --realtime) realtime=(taskset -c 1 chrt -f 10); shift ;;
    *) build="$1"; shift ;;
  esac
done

sim="$build/src/sim/tool/kelvara-sim"
loop="$build/bench/usb/usb_frame_loop"
peer="$(dirname "$0")/pyvisa_frame_loop.py"
for program in "$sim" "$loop"; do
  [ -x "$program" ] || { echo "missing $program: build kelvara-sim and usb_frame_loop first" >&2; exit 1; }
done
have_peer=0
if /usr/bin/python3 -c 'import pyvisa, pyvisa_py' 2>/dev/null; then have_peer=1; fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

printf '%-14s %10s %16s %8s %16s %8s  %s\n' "meter ms/frame" "ceiling" "Kelvara frames/s" "% ceil" \
  "pyvisa-py fr/s" "ratio" "allocs/frame"
for meter_ms in 0 1; do
  scenario="$scratch/meter-$meter_ms.json"
  cat > "$scenario" <<JSON
{ "meter": { "startsInBootloader": true, "lpc2148Bootable": false },
  "timing": { "usbBus": "full-speed", "frameWriteMs": $meter_ms } }
JSON
  ours="$("${realtime[@]}" "$sim" usb --scenario "$scenario" -- "$loop" "$seconds" full-speed "$meter_ms")"
  rate="$(sed -n 's/^kelvara frames\/s \([0-9.]*\).*/\1/p' <<<"$ours")"
  allocs="$(sed -n 's/.*allocations\/frame \([0-9.]*\), of them in libusb \([0-9.]*\).*/\1 (libusb \2)/p' <<<"$ours")"
  ceiling="$(sed -n 's/^ceiling frames\/s \([0-9.]*\).*/\1/p' <<<"$ours")"
  theirs="-"
  ratio="-"
  if [ "$have_peer" = 1 ]; then
    out="$("${realtime[@]}" "$sim" usb --scenario "$scenario" -- /usr/bin/python3 "$peer" --seconds "$seconds")"
    theirs="$(sed -n 's/^pyvisa-py frames\/s \([0-9.]*\).*/\1/p' <<<"$out")"
    ratio="$(awk -v a="$rate" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
  fi
  percent="$(awk -v a="$rate" -v b="$ceiling" 'BEGIN { printf "%.0f", 100 * a / b }')"
  printf '%-14s %10s %16s %8s %16s %8s  %s\n' "$meter_ms" "$ceiling" "$rate" "$percent" "$theirs" \
    "$ratio" "$allocs"
done
[ "$have_peer" = 1 ] || echo "(pyvisa-py is not installed: apt-get install python3-pyvisa-py)"
