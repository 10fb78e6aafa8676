#!/usr/bin/env bash
# Installs the interface's Node packages when package-lock.json changed since
# the last install (the same stamp scripts/setup keeps), then touches $2.
set -euo pipefail
ui=$1
stamp_out=$2
cd "$ui"
sum=$(sha256sum package-lock.json | cut -d' ' -f1)
stamp=node_modules/.setup-stamp
(
  flock 9
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
    npm ci --no-audit --no-fund --no-update-notifier --loglevel=error
    echo "$sum" > "$stamp"
  fi
) 9>"$ui/.npm-install.lock"
touch "$stamp_out"
