#!/usr/bin/env bash
# The install rule into a temporary prefix, both desktop validators on what
# it installed, and the package set of scripts/run.
#
#   tests/desktop/install_check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=$1
SRC=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
id=lt.brindle.tarnbell

# The launcher names the executable of this install, whatever the prefix:
# a plain one, one with a space (quoted as desktop entries quote), and a
# staged install (DESTDIR) for a package, whose entry names the final place.
check_exec() {  # entry, expected Exec value
  local got
  got=$(grep '^Exec=' "$1" | head -1)
  [ "$got" = "Exec=$2" ] || fail "$1: $got, not Exec=$2"
  desktop-file-validate "$1" || fail "desktop-file-validate refused $1"
}
DESTDIR=$work/stage cmake --install "$BUILD" --prefix /opt/tarnbell >/dev/null
check_exec "$work/stage/opt/tarnbell/share/applications/$id.desktop" "/opt/tarnbell/bin/tarnbell"
spaced="$work/with space"
cmake --install "$BUILD" --prefix "$spaced" >/dev/null
[ -x "$spaced/bin/tarnbell" ] || fail "no executable under a prefix with a space"
check_exec "$spaced/share/applications/$id.desktop" "\"$spaced/bin/tarnbell\""
plain=$work/plain
cmake --install "$BUILD" --prefix "$plain" >/dev/null
check_exec "$plain/share/applications/$id.desktop" "$plain/bin/tarnbell"

prefix=$plain
[ -x "$prefix/bin/tarnbell" ] || fail "no executable in bin/"
for size in 16 22 24 32 48 64 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$icon" ] || fail "no ${size}px icon"
  got=$(identify -format '%wx%h' "$icon")
  [ "$got" = "${size}x${size}" ] || fail "the ${size}px icon is $got"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"

entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -f "$entry" ] || fail "no desktop entry"
[ -f "$metainfo" ] || fail "no metainfo"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refused the metainfo"
grep -qx 'Categories=Network;Email;' "$entry" || fail "categories"
grep -qx "Icon=$id" "$entry" || fail "icon name"

# Uninstalling as the README says removes every file the install made (the
# manifest is the last install's: only files under the temporary prefix).
grep -qvF "$plain/" "$BUILD/install_manifest.txt" && fail "the manifest names files outside $plain"
xargs -d '\n' rm -f -- < "$BUILD/install_manifest.txt"
left=$(find "$plain" -type f)
[ -z "$left" ] || fail "left after uninstalling: $left"

# Running the program needs no mail server, browser, fuzzer or test tool.
run_set=$("$SRC/scripts/setup" --list-run)
for pkg in $run_set; do
  case "$pkg" in
    dovecot*|postfix|chromium*|clang*|libclang-rt*|xvfb|xauth|imagemagick|isync|minisign|\
    libgtest-dev|libgmock-dev|googletest|libbenchmark-dev|dbus-daemon|desktop-file-utils|appstream)
      fail "scripts/run would install $pkg" ;;
  esac
done
echo "install rule, validators and the run package set: ok"
