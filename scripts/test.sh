#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite, the
# whole suite again under AddressSanitizer+UndefinedBehaviorSanitizer, and the
# threaded tests under ThreadSanitizer. Network namespace tests need root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
for preset in default asan tsan; do
  echo "== $preset"
  scripts/build.sh "$preset" >/dev/null
  ctest --preset "$preset"
done
