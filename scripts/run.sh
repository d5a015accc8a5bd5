#!/usr/bin/env bash
# Installs what is missing, builds Velmira and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default >/dev/null
program=build/default/src/ui/velmira
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to open the window on: run it on a desktop, or under a virtual one with: xvfb-run -a $program"
  exit 1
fi
exec "$program"
