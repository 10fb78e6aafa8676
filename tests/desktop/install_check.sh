#!/usr/bin/env bash
# The install rule into a temporary prefix, both desktop validators on what
# it installed, and the package set of scripts/run.
#
#   tests/desktop/install_check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=$1
SRC=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$BUILD" --prefix "$prefix" >/dev/null

id=lt.brindle.tarnbell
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
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refused the metainfo"
grep -qx 'Categories=Network;Email;' "$entry" || fail "categories"
grep -qx "Icon=$id" "$entry" || fail "icon name"
grep -q '^Exec=/.*/bin/tarnbell$' "$entry" || fail "Exec names no installed executable"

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
