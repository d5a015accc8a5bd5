#!/usr/bin/env bash
# Refuses any include in src/ of a folder its library may not use: a library may
# include its own folder and those it links, directly or through another, as its
# CMakeLists.txt declares them. Prints each offending line.
set -euo pipefail
cd "$(dirname "$0")/.."

libraries=$(for folder in src/*/; do basename "$folder"; done)

# The src/ folders a folder's CMakeLists.txt links, one level deep.
linked() {
  sed -nE 's/^target_link_libraries\([^ ]+ (PUBLIC|PRIVATE) ([^)]*)\)/\2/p' "src/$1/CMakeLists.txt" | tr ' ' '\n' \
    | grep -xF "$libraries" || true
}

# The folder and every folder it links, through any number of others.
reachable() {
  local seen=" $1 " queue=("$1")
  while [ ${#queue[@]} -gt 0 ]; do
    local next=("${queue[@]}")
    queue=()
    for library in "${next[@]}"; do
      for dependency in $(linked "$library"); do
        if [[ "$seen" != *" $dependency "* ]]; then
          seen+="$dependency "
          queue+=("$dependency")
        fi
      done
    done
  done
  echo "$seen"
}

status=0
for library in $libraries; do
  permitted=$(reachable "$library")
  while IFS= read -r line; do
    included=$(sed -E 's|^[^:]*:[0-9]+:#include "([^/"]+)/.*|\1|' <<<"$line")
    if [[ "$permitted" != *" $included "* ]]; then
      echo "check-layers: $library may not include $included: $line" >&2
      status=1
    fi
  done < <(grep -nHE '^#include "[^/"]+/' src/"$library"/*.h src/"$library"/*.cpp || true)
done
[ "$status" -eq 0 ] && echo "check-layers: every include runs one way"
exit "$status"
