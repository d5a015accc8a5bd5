#!/usr/bin/env bash
# Installs the Debian packages Velmira needs; does nothing when they are all present.
#   scripts/install-deps.sh run         what building and running the program needs
#   scripts/install-deps.sh package     that, and what building the Debian package needs
#   scripts/install-deps.sh [all]       everything: the tests, fuzzers, benchmark and package checks
#   scripts/install-deps.sh screenshot  everything, and what the screenshot script uses
# The test set also makes a German UTF-8 locale (de_DE.UTF-8), for running the
# tests in a language other than English.
set -euo pipefail

run=(
  g++ cmake ninja-build                      # compiler and build
  qt6-base-dev qt6-base-dev-tools            # Qt 6 Core, Gui, Widgets, Test, moc, uic
  qt6-qpa-plugins                            # Qt's platforms: xcb on a desktop, offscreen without one
  qt6-websockets-dev                         # which Qt's HTTP server's CMake package requires, though Debian does not pull it in
  libqt6svg6                                 # draws the window's built-in SVG icon
  fonts-ipafont-gothic                       # a Japanese gothic font for the window's texts
)
package=(
  librsvg2-bin                               # rsvg-convert renders the package's PNG icons
  dpkg-dev file                              # dpkg-buildflags; dpkg-shlibdeps and file for cpack's dependency list
)
tests=(
  libgtest-dev                               # GoogleTest
  clang libclang-rt-dev                      # libFuzzer for the fuzzers
  iproute2 procps                            # ip and sysctl for the network namespace tests
  prometheus                                 # promtool and a Prometheus server that scrape a probe in the tests
  ffmpeg                                     # a third-party MPEG-TS encoder sending to a channel in the tests
  gstreamer1.0-tools                         # gst-launch-1.0, the other encoder the tests run
  gstreamer1.0-plugins-base                  # its test picture and tone, and conversions
  gstreamer1.0-plugins-good                  # its MP2 audio encoder and parser, RTP payloader and UDP sender
  gstreamer1.0-plugins-bad                   # its MPEG-2 video encoder and parser and its MPEG-TS muxer
  nftables                                   # nft: counters and drops on the tests' links
  locales                                    # locale sources and system message catalogues; a non-English locale to run the tests under
  xvfb xauth                                 # a virtual display for screenshots and display-less runs
  openbox x11-utils xdotool                  # a real window manager on it, xprop, and clicks and keys through X
  man-db                                     # man for the manual's check
  lintian desktop-file-utils appstream       # checks of the package, desktop entry and AppStream metadata
)

case "${1:-all}" in
  run) packages=("${run[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  all) packages=("${run[@]}" "${package[@]}" "${tests[@]}") ;;
  screenshot) packages=("${run[@]}" "${package[@]}" "${tests[@]}" imagemagick python3) ;;
  *) echo "install-deps.sh: unknown set '$1' (run, package, all or screenshot)" >&2; exit 2 ;;
esac

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
fi

# locale-gen builds the locales /etc/locale.gen names.
if [[ " ${packages[*]} " == *" locales "* ]] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the locale de_DE.UTF-8"
  if grep -qs '^# *de_DE\.UTF-8 UTF-8$' /etc/locale.gen; then
    "${sudo[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
  elif ! grep -qsx 'de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'de_DE.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo[@]}" locale-gen >/dev/null
fi
