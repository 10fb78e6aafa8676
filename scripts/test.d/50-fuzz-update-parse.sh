#!/usr/bin/env bash
# Fuzzes the update readers (manifest, minisign keys and signatures, versions
# and change logs) for a bounded time.
#   scripts/test.d/50-fuzz-update-parse.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
SECS=${TB_FUZZ_SECS:-30}
OUT=$BUILD/fuzz-update
mkdir -p "$OUT/corpus"
scripts/fuzz-build "$BUILD" update_parse_fuzz
cp -n tests/fuzz/update_parse_corpus/* "$OUT/corpus/" 2>/dev/null || true
"$BUILD/fuzz-core/update_parse_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=1024 -max_len=8192 \
  -print_final_stats=1 "$OUT/corpus" 2>"$OUT/fuzz.log" ||
  { tail -n 60 "$OUT/fuzz.log"; exit 1; }
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/fuzz.log" || true
