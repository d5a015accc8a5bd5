#!/usr/bin/env bash
# Takes a screenshot of Velmira's window on a virtual X display, into
# docs/velmira.png (or the file given).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh screenshot
scripts/build.sh default >/dev/null
output="${1:-docs/velmira.png}"

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x400x24 -nolisten tcp &
server=$!
trap 'kill $program $server 2>/dev/null || true' EXIT
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

build/default/src/ui/velmira &
program=$!
window=""
for _ in $(seq 100); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Velmira"/ {print $1; exit}')
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1 # let it paint
import -window "$window" "$output"
echo "$output"
