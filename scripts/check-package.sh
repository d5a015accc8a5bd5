#!/usr/bin/env bash
# Builds the Debian package with README.md's commands, in build/package-check
# (build/package stays the reader's), again from two clones of the commit in two
# folders made at different times to see the same bytes come out, and
# checks it with Debian's own tools: desktop-file-validate, appstreamcli, lintian
# (also for the hardening flags), man. As root (or with sudo that needs no
# password), also installs it, starts the installed program the way the menu
# does and removes it again; it never touches a Velmira installed otherwise.
# Last line: "N passed, N failed".

# Checks are functions run through check(), which shellcheck cannot follow.
# shellcheck disable=SC2317
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source_dir=$PWD
build_dir=$source_dir/build/package-check
# What this check installed, so a run cut short can be cleaned up by the next.
installed_mark=$source_dir/build/package-check.installed
passed=0 failed=0 skipped=0
work=$(mktemp -d)
installed_by_us=0 program=""
exec 3>&1 # the terminal, for cleanup messages while a check's output is redirected

package_state() { dpkg-query -W -f='${db:Status-Status}' velmira 2>/dev/null; }
# apt waits for another package manager's lock instead of failing at once.
apt_get() {
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "$@"
}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -n)

stop_program() {
  [ -n "$program" ] || return 0
  "${sudo[@]}" kill -TERM "$program" 2>/dev/null
  for _ in $(seq 50); do "${sudo[@]}" kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  "${sudo[@]}" kill -KILL "$program" 2>/dev/null
  wait
  program=""
}
cleanup() {
  stop_program
  # Also a half-installed one, after a failed dpkg -i.
  if [ "$installed_by_us" -eq 1 ] && [ -n "$(package_state)" ] && [ "$(package_state)" != not-installed ]; then
    echo "removing velmira left installed by this check" >&3
    apt_get remove velmira >/dev/null && rm -f "$installed_mark"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# check NAME COMMAND...: runs COMMAND, its output kept and shown only on failure.
check() {
  local name=$1; shift
  if "$@" >"$work/out" 2>&1; then
    echo "ok   $name"; passed=$((passed + 1))
  else
    echo "FAIL $name"; sed 's/^/     /' "$work/out"; failed=$((failed + 1))
  fi
}
finish() {
  local line="$passed passed, $failed failed"
  [ "$skipped" -gt 0 ] && line+=", $skipped skipped"
  echo "$line"
  [ "$failed" -eq 0 ]
  exit
}

# README.md's package commands, in a folder of the check's own.
build() {
  rm -rf "$build_dir"
  cmake --fresh -C cmake/DebianBuild.cmake -S . -B "$build_dir" -G Ninja &&
    cmake --build "$build_dir" && (cd "$build_dir" && cpack -G DEB)
}
check "package builds with README.md's commands" build
debs=("$build_dir"/velmira_*.deb)
[ -f "${debs[0]}" ] || finish
deb=$work/$(basename "${debs[0]}")
cp "${debs[0]}" "$deb"
dpkg-deb -x "$deb" "$work/root"

# The same commit builds the same bytes from any clone: two clones of HEAD in two
# different folders, the first's files dated an hour back (as a checkout made
# earlier would be), each built with README.md's commands in its own build folder.
commit=$(git rev-parse HEAD)
clone_and_build() {
  local folder=$1 age=$2
  git clone -q --no-checkout "$source_dir" "$folder" && git -C "$folder" checkout -q "$commit" || return 1
  find "$folder" -path "$folder/.git" -prune -o -exec touch -h -d "@$(($(date +%s) + age))" {} + || return 1
  (cd "$folder" && cmake --fresh -C cmake/DebianBuild.cmake -S . -B build/package -G Ninja &&
    cmake --build build/package && cd build/package && cpack -G DEB) >"$folder.log" 2>&1 ||
    { tail -n 20 "$folder.log"; return 1; }
}
same_bytes() {
  local first second
  clone_and_build "$work/clones/velmira" -3600 || return 1
  clone_and_build "$work/elsewhere/later/velmira-clone" 0 || return 1
  first=("$work"/clones/velmira/build/package/velmira_*.deb)
  second=("$work"/elsewhere/later/velmira-clone/build/package/velmira_*.deb)
  cmp "${first[0]}" "${second[0]}" || { echo "the two clones' packages differ"; return 1; }
  # A tree without changes is that commit: its package must be the same too.
  if [ -z "$(git status --porcelain)" ]; then
    cmp "$deb" "${first[0]}" || { echo "the package built in the tree differs from the clones'"; return 1; }
  fi
  rm -rf "$work/clones" "$work/elsewhere"
}
check "two clones of the commit in two folders, made at different times, give the same bytes" same_bytes

contents() {
  local expected actual
  expected=$(printf '%s\n' /usr/bin/velmira /usr/share/applications/velmira.desktop \
    /usr/share/icons/hicolor/scalable/apps/velmira.svg /usr/share/icons/hicolor/{16x16,24x24,48x48}/apps/velmira.png \
    /usr/share/metainfo/example.velmira.velmira.metainfo.xml /usr/share/man/man1/velmira.1.gz \
    /usr/share/doc/velmira/copyright /usr/share/doc/velmira/changelog.gz \
    '/usr/lib/systemd/system/velmira-probe@.service' | sort)
  # Exactly these: a stray install() rule elsewhere would otherwise ship too.
  actual=$(cd "$work/root" && find . -type f | cut -c2- | sort)
  [ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); return 1; }
  local size
  for size in 16 24 48; do
    file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/velmira.png" | grep -q "$size x $size" ||
      { echo "the ${size}x${size} PNG icon is not $size x $size"; return 1; }
  done
}
check "package holds exactly binary, desktop entry, icons, metadata, man page, docs, probe unit" contents

# Debian's synopses start in lower case, as its own network tools' do.
synopsis() {
  local line
  line=$(dpkg-deb -f "$deb" Description | head -n 1)
  echo "synopsis: $line"
  [[ $line =~ ^[a-z] ]]
}
check "synopsis in lower case" synopsis
# LICENSE is the licence the package's copyright file states.
license() {
  local holder
  holder=$(sed -n 's/^Copyright: //p' packaging/copyright)
  grep -qx "Copyright $holder" LICENSE || { echo "LICENSE does not name $holder"; return 1; }
  diff <(awk '/^License: / && blank { on = 1; next }
              on && /^ / { sub(/^ /, ""); if ($0 == ".") $0 = ""; print; next }
              on { exit }
              { blank = ($0 == "") }' packaging/copyright) \
    <(sed '1,/^Copyright /d' LICENSE | sed '1{/^$/d}')
}
check "LICENSE matches the package's copyright file" license

# qt6-qpa-plugins, the SVG icon engine and the font are added by hand; the Qt libraries can only come
# from dpkg-shlibdeps, so their presence shows it ran.
depends() {
  local field package
  field=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $field"
  for package in libqt6widgets6 libc6 qt6-qpa-plugins libqt6svg6 fonts-ipafont-gothic; do
    [[ ",$field," =~ [,\ ]${package}[\ ,] ]] || { echo "missing: $package"; return 1; }
  done
}
check "dependencies from dpkg-shlibdeps plus plugins and font" depends
# A version bump must reach the changelog and the AppStream releases too.
versions() {
  local version
  version=$(dpkg-deb -f "$deb" Version)
  echo "package: $version"
  [ "$(dpkg-parsechangelog -l packaging/changelog -S Version)" = "$version" ] ||
    { echo "packaging/changelog's last entry is not $version"; return 1; }
  grep -q "<release version=\"$version\"" packaging/example.velmira.velmira.metainfo.xml ||
    { echo "the AppStream metadata has no release $version"; return 1; }
}
check "version agrees in package, changelog and AppStream releases" versions
check "desktop-file-validate" desktop-file-validate "$work/root/usr/share/applications/velmira.desktop"
check "appstreamcli validate --no-net" appstreamcli validate --no-net \
  "$work/root/usr/share/metainfo/example.velmira.velmira.metainfo.xml"
# Also sees that the launchable desktop entry and the icon are really installed.
check "appstreamcli validate-tree --no-net" appstreamcli validate-tree --no-net "$work/root"
man_warnings() {
  local locale=$1 warnings
  warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/velmira.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings"; return 1; }
}
check "man page renders without groff warnings (LC_ALL=C.UTF-8)" man_warnings C.UTF-8
check "man page renders without groff warnings (LC_ALL=C)" man_warnings C
lintian_errors() {
  # Warnings and infos are listed below the result; only errors fail.
  lintian --fail-on error --display-info "$deb" | tee "$work/lintian"
}
check "lintian: no errors" lintian_errors
# The flags of dpkg-buildflags reached the binary: stack protector, fortified
# functions, full RELRO with bind-now, PIE.
hardening() {
  ! grep -E 'hardening-' "$work/lintian"
}
check "lintian -I: no hardening-* tag" hardening
grep -E '^[WI]: ' "$work/lintian" | sed 's/^/     kept: /'

if [ ${#sudo[@]} -gt 0 ] && ! sudo -n true 2>/dev/null; then
  # CI always runs as root: a skip there would hide a broken install.
  if [ "${CI:-}" = true ]; then
    echo "FAIL install, start and removal need root (or sudo without a password)"
    failed=$((failed + 1))
  else
    echo "skipped: install, start and removal need root (or sudo without a password)"
    skipped=3
  fi
  finish
fi

# A Velmira installed by anyone but this check is left alone. One this check
# installed and could not remove (it was killed) is removed now.
case "$(package_state)" in
  "" | not-installed | config-files) ;;
  *)
    if [ -f "$installed_mark" ] && cmp -s "$installed_mark" /var/lib/dpkg/info/velmira.md5sums; then
      echo "removing velmira left installed by an earlier run of this check"
      apt_get remove velmira >/dev/null && rm -f "$installed_mark"
    fi
    ;;
esac
case "$(package_state)" in
  "" | not-installed | config-files) ;;
  *)
    refused="velmira $(dpkg-query -W -f='${Version}' velmira) is installed, and not by this check: it is left as it is,"
    refused+=" so the install, start and removal checks do not run (remove it first to run them)"
    if [ "${CI:-}" = true ]; then
      echo "FAIL $refused"; failed=$((failed + 1))
    else
      echo "skipped: $refused"; skipped=3
    fi
    finish
    ;;
esac

install_package() {
  local path missing=0
  installed_by_us=1
  dpkg-deb -I "$deb" md5sums >"$installed_mark"
  # apt brings the Debian packages it names too.
  apt_get install "$deb" || return 1
  [ "$(package_state)" = installed ] || { echo "state after install: $(package_state)"; return 1; }
  dpkg -L velmira | while read -r path; do [ -f "$path" ] && echo "$path"; done >"$work/files"
  while read -r path; do
    grep -qx "$path" "$work/files" || { echo "not in place: $path"; missing=1; }
  done < <(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print substr($6, 2) }')
  [ "$missing" -eq 0 ]
}
check "apt installs the package" install_package

# The menu runs the desktop entry's Exec line. Qt's own paint log shows the main
# window's whole area flushed to its backing store, which happens only once the
# platform has exposed the shown window; the maps prove the offscreen plugin
# installed with the package is what ran it. Waiting on that log instead of a
# fixed sleep keeps the check quick and free of timing guesses.
# The class shows as QMainWindow, or by its own name once it has Q_OBJECT.
shown='Flushing QRegion\(0,0 [0-9]+x[0-9]+\) of (QMainWindow\(|.*name="TMainForm")'
window_shown() {
  for _ in $(seq 150); do
    [ -z "$program" ] && [ -s "$work/pid" ] && program=$(cat "$work/pid")
    [ -n "$program" ] && grep -qE "$shown" "$work/velmira.log" 2>/dev/null && break
    sleep 0.1
  done
  [ -n "$program" ] || { echo "did not start"; return 1; }
  grep -E "$shown" "$work/velmira.log" | head -n 1 ||
    { echo "the window was never shown"; tail -n 5 "$work/velmira.log"; return 1; }
  [ "$("${sudo[@]}" readlink "/proc/$program/exe")" = /usr/bin/velmira ] ||
    { echo "not the installed /usr/bin/velmira"; return 1; }
  "${sudo[@]}" grep -q '/platforms/libqoffscreen\.so' "/proc/$program/maps" ||
    { echo "the offscreen platform plugin is not loaded"; return 1; }
  sleep 0.5 # a crash right after the first paint would show here
  "${sudo[@]}" kill -0 "$program" || { echo "it ended by itself"; tail -n 5 "$work/velmira.log"; return 1; }
}
start_from_menu() {
  local exec_line status
  exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/velmira.desktop)
  echo "Exec=$exec_line"
  # shellcheck disable=SC2016 # expanded by the inner sh
  (cd "$work" && exec "${sudo[@]}" env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work" \
    QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.widgets.painting=true' \
    sh -c 'echo $$ >"$1"; exec $2' sh "$work/pid" "$exec_line" 2>"$work/velmira.log") &
  window_shown
  status=$?
  stop_program
  return "$status"
}
check "installed velmira starts from its menu entry and shows its window (offscreen)" start_from_menu

remove_package() {
  apt_get remove velmira || return 1
  installed_by_us=0
  rm -f "$installed_mark"
  case "$(package_state)" in
    "" | not-installed) ;;
    *) echo "still there: $(package_state)"; return 1 ;;
  esac
  [ -s "$work/files" ] || { echo "dpkg -L listed no files"; return 1; }
  local left=0 path
  while read -r path; do [ -e "$path" ] && { echo "left behind: $path"; left=1; }; done <"$work/files"
  [ "$left" -eq 0 ]
}
check "apt removes it and every file it installed" remove_package
finish
