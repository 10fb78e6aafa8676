#!/usr/bin/env bash
# Fuzzes the Gmail message parser and its base64 and charset decoders for a
# bounded time.
#   scripts/test.d/50-fuzz-gmail-parse.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
OUT=$BUILD/fuzz-gmail
mkdir -p "$OUT/corpus"
for f in tests/fixtures/gmail/*.json; do
  seed="$OUT/corpus/fixture-$(basename "$f" .json)"
  [ -e "$seed" ] || { printf 'j'; cat "$f"; } >"$seed"
done
scripts/fuzz-run "$BUILD" gmail_parse "$OUT" "${TB_FUZZ_SECS:-45}" -max_len=16384
