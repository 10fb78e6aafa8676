#!/usr/bin/env bash
# Fuzzes the parser of fetched IMAP messages for a bounded time.
#   scripts/test.d/50-fuzz-imap-message.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
SECS=${TB_FUZZ_SECS:-45}
OUT=$BUILD/fuzz-imap-message
mkdir -p "$OUT/corpus"
scripts/fuzz-build "$BUILD" imap_message_fuzz
# The message fixtures seed it.
for f in tests/fixtures/imap_acc/*.eml; do cp -n "$f" "$OUT/corpus/fixture-$(basename "$f" .eml)"; done
"$BUILD/fuzz-core/imap_message_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=1024 -max_len=16384 \
  -print_final_stats=1 "$OUT/corpus" 2>"$OUT/fuzz.log" || { tail -n 60 "$OUT/fuzz.log"; exit 1; }
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/fuzz.log" || true
