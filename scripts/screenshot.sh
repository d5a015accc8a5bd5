#!/usr/bin/env bash
# Takes a screenshot of Velmira's window on a virtual X display, into
# docs/velmira.png (or the file given). With --monitor first, it joins CH1 on lo,
# sends it datagrams from ::1 and takes the channel monitor instead, into
# docs/velmira-monitor.png (or the file given).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh screenshot
scripts/build.sh default >/dev/null
monitor=false
[ "${1:-}" = --monitor ] && { monitor=true; shift; }
if $monitor; then output="${1:-docs/velmira-monitor.png}"; screen=1600x720; else output="${1:-docs/velmira.png}"; screen=1024x400; fi

# Xvfb picks a free display itself and writes its number once it takes clients.
program=""
server=""
sender=""
number=$(mktemp)
trap 'kill ${sender:-} ${program:-} ${server:-} 2>/dev/null || true; rm -f "$number"' EXIT
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$number" &
server=$!
for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
[ -s "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=":$(head -n 1 "$number")"
export DISPLAY="$display" QT_QPA_PLATFORM=xcb

# The id of the first window whose title ends as given.
find_window() {
  local window=""
  for _ in $(seq 100); do
    window=$(xwininfo -root -tree 2>/dev/null | awk -v title="$1\"" 'index($0, title) {print $1; exit}')
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the window $1 did not appear" >&2; exit 1; }
  echo "$window"
}

build/default/src/ui/velmira &
program=$!
window=$(find_window '"Velmira')
if $monitor; then
  # CH1's fields and Join are the first stops of the window's tab order.
  xdotool windowfocus --sync "$window"
  sleep 0.5
  xdotool type ff3e::8000:1
  xdotool key Tab type 5000
  xdotool key Tab type ::1
  xdotool key Tab type 1
  xdotool key Tab space
  # Unicast from ::1 to the bound port: loopback has no multicast route.
  python3 -c '
import socket, time
s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
while True:
    s.sendto(b"x" * 1200, ("::1", 5000)); time.sleep(0.004)' &
  sender=$!
  xdotool key ctrl+m
  window=$(find_window ' Channels')
  sleep 15 # some seconds of rate history
else
  sleep 1 # let it paint
fi
import -window "$window" "$output"
echo "$output"
