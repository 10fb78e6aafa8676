#!/usr/bin/env bash
# Fuzzes the IMAP response reader and parser for a bounded time.
#   scripts/test.d/50-fuzz-imap-response.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
SECS=${TB_FUZZ_SECS:-60}
OUT=$BUILD/fuzz
mkdir -p "$OUT/corpus"
scripts/fuzz-build "$BUILD" imap_response_fuzz
cp -n tests/fuzz/imap_response_corpus/* "$OUT/corpus/" 2>/dev/null || true
"$BUILD/fuzz-core/imap_response_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=1024 \
  -print_final_stats=1 "$OUT/corpus" 2>"$OUT/fuzz.log" || { tail -n 60 "$OUT/fuzz.log"; exit 1; }
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/fuzz.log" || true
