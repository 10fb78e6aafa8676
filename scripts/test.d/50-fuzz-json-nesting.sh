#!/usr/bin/env bash
# Fuzzes the nesting check of the page messages for a bounded time.
#   scripts/test.d/50-fuzz-json-nesting.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
OUT=$BUILD/fuzz-json-nesting
mkdir -p "$OUT/corpus"
printf '{"a":[1,{"b":"[[["}]]}' >"$OUT/corpus/seed-nested"
printf '["\\"]",[[]]]' >"$OUT/corpus/seed-escapes"
scripts/fuzz-run "$BUILD" json_nesting "$OUT" "${TB_FUZZ_SECS:-30}" -max_len=4096
