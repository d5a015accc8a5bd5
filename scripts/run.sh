#!/usr/bin/env bash
# Installs what running Velmira needs, builds the program alone (in build/run,
# without the tests, benchmark or package) and opens its window. Arguments go to
# the program: --help, --version, Qt's options.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/run --target velmira
exec build/run/src/program/velmira "$@"
