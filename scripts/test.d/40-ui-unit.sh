#!/usr/bin/env bash
# The interface's type check and its Vitest tables. $1 is the build folder (unused).
set -euo pipefail
cd "$(dirname "$0")/../../ui"
if [ ! -d node_modules ]; then
  # On a developer's machine the interface may be left out; in CI a missing
  # package is a failure, not a pass.
  if [ "${CI:-}" = true ]; then
    echo "interface tests: no node packages (ui/node_modules); run scripts/setup" >&2
    exit 1
  fi
  echo "interface tests skipped: no node packages"
  exit 0
fi
node_modules/.bin/tsc -p .
node_modules/.bin/vitest run
