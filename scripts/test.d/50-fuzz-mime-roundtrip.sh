#!/usr/bin/env bash
# Fuzzes the writer of outgoing mail: messages written from fuzzed fields
# and read back by the message parser, for a bounded time.
#   scripts/test.d/50-fuzz-mime-roundtrip.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
SECS=${TB_FUZZ_SECS:-45}
OUT=$BUILD/fuzz-mime-roundtrip
mkdir -p "$OUT/corpus"
scripts/fuzz-build "$BUILD" mime_roundtrip_fuzz
"$BUILD/fuzz-core/mime_roundtrip_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=1024 -max_len=8192 \
  -print_final_stats=1 "$OUT/corpus" 2>"$OUT/fuzz.log" || { tail -n 60 "$OUT/fuzz.log"; exit 1; }
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/fuzz.log" || true
