#!/usr/bin/env bash
# Configures and builds one preset: default (the program), asan, tsan, clang or
# fuzz. VELMIRA_WERROR=ON makes compiler warnings errors, as the test command does.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
cmake --preset "$preset" -DVELMIRA_WERROR="${VELMIRA_WERROR:-OFF}" >/dev/null
cmake --build --preset "$preset"
