#!/usr/bin/env bash
# Browser tests: the real page and core over the browser transport, in
# Debian's chromium. $1 is the build folder.
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/../../ui"
if [ ! -x "$build/tarnbell_browser" ] || [ ! -x "$build/fake_google" ] || [ ! -x /usr/bin/chromium ] || [ ! -d node_modules ]; then
  if [ "${CI:-}" = true ]; then
    echo "browser tests: no transport, fake Google, chromium or node packages" >&2
    exit 1
  fi
  echo "browser tests skipped: no transport, fake Google, chromium or node packages"
  exit 0
fi
TB_BUILD="$build" node_modules/.bin/vitest run --config vitest.e2e.config.ts
