#!/usr/bin/env bash
# The interface's lint (eslint with the React hooks rules). $1 is the build folder (unused).
set -euo pipefail
cd "$(dirname "$0")/../../ui"
if [ ! -x node_modules/.bin/eslint ]; then
  # On a developer's machine the interface may be left out; in CI a missing
  # package is a failure, not a pass.
  if [ "${CI:-}" = true ]; then
    echo "interface lint: no node packages (ui/node_modules); run scripts/setup" >&2
    exit 1
  fi
  echo "interface lint skipped: no node packages"
  exit 0
fi
node_modules/.bin/eslint --max-warnings 0 .
