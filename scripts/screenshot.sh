#!/usr/bin/env bash
# Takes a screenshot of Velmira's window on a virtual X display, into
# docs/velmira.png (or the file given).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh screenshot
scripts/build.sh default >/dev/null
output="${1:-docs/velmira.png}"

# Xvfb picks a free display itself and writes its number once it takes clients.
program=""
server=""
number=$(mktemp)
trap 'kill ${program:-} ${server:-} 2>/dev/null || true; rm -f "$number"' EXIT
Xvfb -displayfd 3 -screen 0 1024x400x24 -nolisten tcp 3>"$number" &
server=$!
for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
[ -s "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=":$(head -n 1 "$number")"
export DISPLAY="$display" QT_QPA_PLATFORM=xcb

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
