#!/usr/bin/env bash
# Fuzzes the update readers (manifest, minisign keys and signatures, versions
# and change logs) for a bounded time.
#   scripts/test.d/50-fuzz-update-parse.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
scripts/fuzz-run "$BUILD" update_parse "$BUILD/fuzz-update" "${TB_FUZZ_SECS:-30}" -max_len=8192
