#!/usr/bin/env bash
# Installs the Debian packages Velmira needs to build, run and test; does nothing
# when they are all present. With "screenshot", also what the screenshot script uses.
set -euo pipefail

packages=(
  g++ cmake ninja-build                      # compiler and build
  qt6-base-dev qt6-base-dev-tools            # Qt 6 Core, Gui, Widgets, Test, moc, uic
  qt6-qpa-plugins                            # Qt's platforms, offscreen among them
  libgtest-dev                               # GoogleTest
  clang libclang-rt-dev                      # libFuzzer for the fuzzers
  fonts-ipafont-gothic                       # a Japanese gothic font for the window's texts
  iproute2 procps                            # ip and sysctl for the network namespace tests
  locales                                    # locale sources and system message catalogues for the locale tests
  xvfb xauth                                 # a virtual display for screenshots and display-less runs
  librsvg2-bin                               # rsvg-convert renders the 48 px icon at build time
  dpkg-dev file man-db                       # dpkg-shlibdeps and file for cpack's dependency list; man for the page check
  lintian desktop-file-utils appstream       # checks of the package, desktop entry and AppStream metadata
)

# Extra tools for scripts/screenshot.sh.
if [ "${1:-}" = screenshot ]; then
  packages+=(imagemagick x11-utils)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
