#!/usr/bin/env bash
# Fuzzes the IMAP response reader and parser for a bounded time.
#   scripts/test.d/50-fuzz-imap-response.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
scripts/fuzz-run "$BUILD" imap_response "$BUILD/fuzz" "${TB_FUZZ_SECS:-60}"
