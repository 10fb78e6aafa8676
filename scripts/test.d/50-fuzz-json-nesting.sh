#!/usr/bin/env bash
# Fuzzes the nesting check of the page messages for a bounded time.
#   scripts/test.d/50-fuzz-json-nesting.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
SECS=${TB_FUZZ_SECS:-30}
OUT=$BUILD/fuzz-json-nesting
mkdir -p "$OUT/corpus"
scripts/fuzz-build "$BUILD" json_nesting_fuzz
printf '{"a":[1,{"b":"[[["}]]}' >"$OUT/corpus/seed-nested"
printf '["\\"]",[[]]]' >"$OUT/corpus/seed-escapes"
"$BUILD/fuzz-core/json_nesting_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=1024 -max_len=4096 \
  -print_final_stats=1 "$OUT/corpus" 2>"$OUT/fuzz.log" || { tail -n 60 "$OUT/fuzz.log"; exit 1; }
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/fuzz.log" || true
