#!/usr/bin/env bash
# Fuzzes the parser of fetched IMAP messages for a bounded time.
#   scripts/test.d/50-fuzz-imap-message.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
OUT=$BUILD/fuzz-imap-message
mkdir -p "$OUT/corpus"
for f in tests/fixtures/imap_acc/*.eml; do cp -n "$f" "$OUT/corpus/fixture-$(basename "$f" .eml)"; done
scripts/fuzz-run "$BUILD" imap_message "$OUT" "${TB_FUZZ_SECS:-45}" -max_len=16384
