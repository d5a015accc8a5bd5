#!/usr/bin/env bash
# Installs what is missing, builds the benchmark (Release, in build/bench) and runs
# it: a Markdown table, then one JSON line, on standard output; progress on
# standard error. Takes about fifteen minutes. As root it also measures on the wire
# between two network namespaces; otherwise those figures are skipped.
# Options go to the benchmark: --repetitions N, --idle-seconds S, --drain-seconds S, --throughput-seconds S,
# --no-namespaces, --only TEXT (only the parts whose name holds it, such as "shared ports").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench --target velmira_bench >/dev/null
if [ "$(id -u)" -ne 0 ]; then
  echo "bench.sh: not root, so the figures on the wire and the drain are skipped (run it as root for them)" >&2
fi
export QT_QPA_PLATFORM=offscreen
exec build/bench/bench/velmira_bench "$@"
