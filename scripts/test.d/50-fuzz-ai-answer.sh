#!/usr/bin/env bash
# Fuzzes the AI answer readers and text helpers for a bounded time.
#   scripts/test.d/50-fuzz-ai-answer.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
SECS=${TB_FUZZ_SECS:-40}
OUT=$BUILD/fuzz-ai
mkdir -p "$OUT/corpus"
scripts/fuzz-build "$BUILD" ai_answer_fuzz
cp -n tests/fuzz/ai_answer_corpus/* "$OUT/corpus/" 2>/dev/null || true
"$BUILD/fuzz-core/ai_answer_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=1024 -max_len=16384 \
  -dict=tests/fuzz/ai_answer.dict -print_final_stats=1 "$OUT/corpus" 2>"$OUT/fuzz.log" ||
  { tail -n 60 "$OUT/fuzz.log"; exit 1; }
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/fuzz.log" || true
