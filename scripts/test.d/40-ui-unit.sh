#!/usr/bin/env bash
# The interface's type check and its Vitest tables. $1 is the build folder (unused).
set -euo pipefail
cd "$(dirname "$0")/../../ui"
if [ ! -d node_modules ]; then
  echo "interface tests skipped: no node packages"
  exit 0
fi
node_modules/.bin/tsc -p .
node_modules/.bin/vitest run
