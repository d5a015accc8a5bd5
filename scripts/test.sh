#!/usr/bin/env bash
# Installs what is missing, checks the C++ formatting and that includes run one way
# between the libraries, builds with warnings as
# errors (the benchmark too, which it does not run), and runs every test: the whole suite, the unit and kernel kinds again
# under a German locale, the whole suite under AddressSanitizer+UndefinedBehavior-
# Sanitizer, the threaded tests under ThreadSanitizer, the unit and kernel kinds of
# a clang build, the Debian package's checks, and each fuzzer for 30 seconds.
# Network namespace tests and installing the package need root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen VELMIRA_WERROR=ON

echo "== format"
find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror
scripts/check-layers.sh

# Builds stay the user's; only the tests run as root, for the namespace tests.
runner=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then
  runner=(sudo --preserve-env=CI,QT_QPA_PLATFORM,LANG,LC_ALL)
fi
# Whatever ran as root (the tests, or the whole command under sudo) leaves the
# build tree to the tree's owner.
owner="$(stat -c %u:%g .)"
give_back_build_tree() {
  [ -d build ] || return 0
  if [ "$(id -u)" -eq 0 ]; then
    chown -R "$owner" build
  elif [ ${#runner[@]} -gt 0 ]; then
    sudo chown -R "$owner" build
  fi
}
trap give_back_build_tree EXIT
run_tests() {
  "${runner[@]}" ctest "$@"
  give_back_build_tree
}

for preset in default asan tsan; do
  echo "== $preset"
  scripts/build.sh "$preset" >/dev/null
  run_tests --preset "$preset"
  if [ "$preset" = default ]; then
    # Built, not run (scripts/bench.sh runs it), so it cannot rot unnoticed.
    echo "== benchmark builds"
    cmake --build --preset default --target velmira_bench >/dev/null
    # Texts that come from the system must follow the user's language.
    echo "== default, de_DE.UTF-8"
    if ! locale -a | grep -qix 'de_DE\.utf-\?8'; then
      ${runner[@]:+sudo} localedef -i de_DE -f UTF-8 de_DE.UTF-8
    fi
    LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 run_tests --preset default -L '^(unit|kernel)$'
  fi
done
echo "== clang"
scripts/build.sh clang >/dev/null
run_tests --preset clang
echo "== package"
scripts/check-package.sh
# The fuzzers isolate themselves in a network namespace of their own; no root needed.
scripts/fuzz.sh 30
