#!/usr/bin/env bash
# Takes the pictures in docs/ of Velmira's windows on a virtual X display:
#   scripts/screenshot.sh                 every picture: docs/velmira.png, docs/velmira-status.png
#                                         and docs/velmira-monitor.png
#   scripts/screenshot.sh window [FILE]   the idle window (docs/velmira.png)
#   scripts/screenshot.sh status [FILE]   CH1 receiving with a little loss, CH2 joined and quiet,
#                                         CH3 idle (docs/velmira-status.png)
#   scripts/screenshot.sh monitor [FILE]  the channel monitor of that state (docs/velmira-monitor.png)
# CH1 gets an RTP stream from ::1 on loopback that skips two sequence numbers every
# 2 seconds, so the loss columns, the light's notch and the plot's marks show.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh screenshot
scripts/build.sh default >/dev/null
picture="${1:-all}"
case "$picture" in
  all | window | status | monitor) ;;
  *) echo "screenshot.sh: unknown picture '$picture' (all, window, status or monitor)" >&2; exit 2 ;;
esac
[ "$picture" = all ] || [ $# -lt 2 ] || output="$2"

# Xvfb picks a free display itself and writes its number once it takes clients.
program=""
server=""
sender=""
number=$(mktemp)
trap 'kill ${sender:-} ${program:-} ${server:-} 2>/dev/null || true; rm -f "$number"' EXIT
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$number" &
server=$!
for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
[ -s "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$number")" QT_QPA_PLATFORM=xcb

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

take() { # window, file
  import -window "$1" "$2"
  echo "$2"
}

if [ "$picture" = all ] || [ "$picture" = window ]; then
  build/default/src/program/velmira &
  program=$!
  window=$(find_window '"Velmira')
  sleep 1 # let it paint
  take "$window" "${output:-docs/velmira.png}"
  kill "$program"
  wait "$program" || true
  program=""
fi
[ "$picture" = window ] && exit 0

# Unicast from ::1 to the bound port: loopback has no multicast route. RTP with
# payload type 96, 250 datagrams a second.
python3 -c '
import socket, struct, time
s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
sequence, stamp = 0, 0
while True:
    if sequence % 500 == 499:
        sequence += 2  # two datagrams lost in the network every 2 seconds
    s.sendto(struct.pack("!BBHII", 0x80, 96, sequence & 0xFFFF, stamp & 0xFFFFFFFF, 0x5EED) + bytes(1188), ("::1", 5000))
    sequence += 1
    stamp += 360
    time.sleep(0.004)' &
sender=$!
build/default/src/program/velmira --channel ff3e::8000:1,5000,::1,1 --channel ff3e::8000:2,5001,::1,1 &
program=$!
window=$(find_window '"Velmira')
sleep 1
# CH1's and CH2's Join, where the window's layout puts them.
xdotool mousemove --window "$window" 681 61 click 1
xdotool mousemove --window "$window" 681 95 click 1
xdotool mousemove 0 0
sleep 20 # some seconds of rate history, with losses in it
if [ "$picture" = all ] || [ "$picture" = status ]; then
  take "$window" "${output:-docs/velmira-status.png}"
fi
if [ "$picture" = all ] || [ "$picture" = monitor ]; then
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+m
  monitor=$(find_window ' Channels')
  sleep 2 # a refresh or two
  take "$monitor" "${output:-docs/velmira-monitor.png}"
fi
