#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Takes screenshots of the real `kelvara` window under Xvfb, driven with xdotool, through a
# whole update of the simulated meter in real time: start, file dialog, confirmation, during
# programming (with the progress bar) and after, the Details pane; then a start with no meter
# and a run the meter refuses part way. Not a test: a way to look at the window.
#
#   tests/gui/screenshots.sh BUILD_DIR OUTPUT_DIR
#
# Needs Xvfb, xdotool and ImageMagick's import; uses demo/demo-meter.json and
# demo/demo-package.json from the source tree.
set -euo pipefail
build=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
display=":$((90 + RANDOM % 100))"

"$build/src/sim/tool/kelvara-sim" make-package "$source_dir/demo/demo-package.json" -o "$out/demo.pak"

Xvfb "$display" -screen 0 1024x1000x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
app=
cleanup() { [ -n "$app" ] && kill "$app" 2>/dev/null; kill "$xvfb" 2>/dev/null; }
trap cleanup EXIT
export DISPLAY=$display
sleep 1

waitfor() {
  for _ in $(seq 1 150); do xdotool search --name "$1" >/dev/null 2>&1 && return 0; sleep 0.2; done
  echo "no window named $1" >&2; return 1
}
shot() { import -window root "$out/$1.png"; echo "$out/$1.png"; }

cd "$source_dir"
"$build/src/gui/kelvara" --visa "sim:demo/demo-meter.json" >"$out/stdout.log" 2>"$out/stderr.log" &
app=$!
waitfor '^Kelvara_1.03$'; sleep 0.3; shot 0-looking
sleep 4; shot 1-start              # the probe has ended
xdotool key Return                       # "Select" is the default button
waitfor '^Open$'; sleep 1
xdotool type --delay 20 "$out/demo.pak"; sleep 0.3; shot 2-file
xdotool key Return
waitfor '^Confirm Upgrade Details$'; sleep 0.5; shot 3-confirm
xdotool key y                            # "Yes"
for _ in $(seq 1 100); do grep -q "Program Flash\.\.\." "$out/stdout.log" 2>/dev/null && break; sleep 0.1; done
sleep 1.5; shot 4-programming
for _ in $(seq 1 300); do grep -q "Program PANEL OK" "$out/stdout.log" 2>/dev/null && break; sleep 0.2; done
sleep 1; shot 5-finished
# The Details button sits at the right end of the meter line, 154 of the window's 186 units down.
read -r wx wy ww wh < <(xdotool search --name '^Kelvara_1.03$' getwindowgeometry --shell |
  awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')
xdotool mousemove $((wx + ww * 287 / 320)) $((wy + wh * 154 / 186)) click 1; sleep 0.5; shot 6-details
xdotool key Escape                       # the Exit handler ends the program
wait "$app"; app=

# No meter on the bus: the warning, then the window that offers to look again.
python3 - "$source_dir/demo/demo-meter.json" "$out" <<'PY'
import json, sys
base = json.load(open(sys.argv[1]))
absent = dict(base, meter=dict(base["meter"], present=False), others=[])
json.dump(absent, open(sys.argv[2] + "/absent-meter.json", "w"))
refusing = dict(base, faults=[{"kind": "acceptanceClear", "frame": 40}])
json.dump(refusing, open(sys.argv[2] + "/refusing-meter.json", "w"))
PY
"$build/src/gui/kelvara" --visa "sim:$out/absent-meter.json" >"$out/stdout-absent.log" 2>&1 &
app=$!
waitfor '^Kelvara_1.03$'; sleep 0.3; shot 7-looking
for _ in $(seq 1 100); do [ "$(xdotool search --name '^Kelvara_1.03$' | wc -l)" -gt 1 ] && break; sleep 0.1; done
sleep 0.5; shot 8-no-meter-warning
xdotool key Return; sleep 0.5; shot 9-no-meter
xdotool key Escape
wait "$app"; app=

# A run the meter refuses part way: the bar stops in red.
"$build/src/gui/kelvara" --visa "sim:$out/refusing-meter.json" "$out/demo.pak" >"$out/stdout-refused.log" 2>&1 &
app=$!
waitfor '^Kelvara_1.03$'; sleep 4
xdotool key Return
waitfor '^Open$'; sleep 1; shot 10-preselected
xdotool key Return
waitfor '^Confirm Upgrade Details$'; sleep 0.5
xdotool key y
for _ in $(seq 1 300); do grep -q "err!!" "$out/stdout-refused.log" 2>/dev/null && break; sleep 0.2; done
sleep 2; shot 11-failed
xdotool key Escape
wait "$app"; app=
