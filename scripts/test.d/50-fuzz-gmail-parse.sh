#!/usr/bin/env bash
# Fuzzes the Gmail message parser and its base64 and charset decoders for a
# bounded time.
#   scripts/test.d/50-fuzz-gmail-parse.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
SECS=${TB_FUZZ_SECS:-45}
OUT=$BUILD/fuzz-gmail
mkdir -p "$OUT/corpus"
scripts/fuzz-build "$BUILD" gmail_parse_fuzz
cp -n tests/fuzz/gmail_parse_corpus/* "$OUT/corpus/" 2>/dev/null || true
# The message fixtures seed the JSON mode (any first byte but 'b' and 'c').
for f in tests/fixtures/gmail/*.json; do
  seed="$OUT/corpus/fixture-$(basename "$f" .json)"
  [ -e "$seed" ] || { printf 'j'; cat "$f"; } >"$seed"
done
"$BUILD/fuzz-core/gmail_parse_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=1024 -max_len=16384 \
  -dict=tests/fuzz/gmail_parse.dict -print_final_stats=1 "$OUT/corpus" 2>"$OUT/fuzz.log" ||
  { tail -n 60 "$OUT/fuzz.log"; exit 1; }
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/fuzz.log" || true
