#!/usr/bin/env bash
# What the benchmarks need beyond scripts/setup: isync's mbsync, the
# independent IMAP downloader bench_imap compares the program with.
set -euo pipefail
if ! command -v mbsync >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends isync >/dev/null
fi
