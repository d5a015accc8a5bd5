#!/usr/bin/env bash
# Refuses any include in src/ of a folder its library may not use: dependencies run
# one way, as the libraries' CMake files declare them. Prints each offending line.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each library may include besides its own folder.
declare -A allowed=(
  [stream]=""
  [platform]=""
  [host]="platform"
  [engine]="stream platform host"
  [metrics]="stream platform host engine"
  [headless]="stream platform host engine metrics"
  [ui]="stream platform host engine metrics"
  [program]="stream platform host engine metrics headless ui"
)

status=0
for folder in src/*/; do
  library=$(basename "$folder")
  if [ -z "${allowed[$library]+set}" ]; then
    echo "check-layers: src/$library is no library this script knows; add it above" >&2
    status=1
    continue
  fi
  permitted=" $library ${allowed[$library]} "
  while IFS= read -r line; do
    included=$(sed -E 's|^[^:]*:[0-9]+:#include "([^/"]+)/.*|\1|' <<<"$line")
    if [[ "$permitted" != *" $included "* ]]; then
      echo "check-layers: $library may not include $included: $line" >&2
      status=1
    fi
  done < <(grep -nHE '^#include "[^/"]+/' "$folder"*.h "$folder"*.cpp || true)
done
[ "$status" -eq 0 ] && echo "check-layers: every include runs one way"
exit "$status"
