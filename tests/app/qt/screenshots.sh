#!/bin/bash
# Takes screenshots of the real `kelvara` window under Xvfb, driven with xdotool, through a
# whole update of the simulated meter in real time: start, file dialog, confirmation, during
# programming (with the progress bar) and after. Not a test: a way to look at the window.
#
#   tests/app/qt/screenshots.sh BUILD_DIR OUTPUT_DIR
#
# Needs Xvfb, xdotool and ImageMagick's import; uses demo/demo-meter.json and
# demo/demo-package.json from the source tree.
set -euo pipefail
build=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
display=":$((90 + RANDOM % 100))"

"$build/src/sim/tool/kelvara-sim" make-package "$source_dir/demo/demo-package.json" -o "$out/demo.pak"

Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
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
"$build/src/app/qt/kelvara" --visa "sim:demo/demo-meter.json" >"$out/stdout.log" 2>"$out/stderr.log" &
app=$!
waitfor '^Kelvara_1.03$'; sleep 0.5; shot 1-start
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
xdotool key Escape                       # the Exit handler ends the program
wait "$app"; app=
