#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite, the
# whole suite again under AddressSanitizer+UndefinedBehaviorSanitizer, the
# threaded tests under ThreadSanitizer, the Debian package's checks, and each
# fuzzer for 30 seconds. Network namespace tests and installing the package need
# root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
# Builds stay the user's; only the tests run as root, for the namespace tests.
runner=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then
  runner=(sudo --preserve-env=CI,QT_QPA_PLATFORM)
fi
for preset in default asan tsan; do
  echo "== $preset"
  scripts/build.sh "$preset" >/dev/null
  "${runner[@]}" ctest --preset "$preset"
done
echo "== package"
scripts/check-package.sh
# The fuzzers isolate themselves in a network namespace of their own; no root needed.
scripts/fuzz.sh 30
