#!/usr/bin/env bash
# Fuzzes the nesting check of the page messages for a bounded time.
#   scripts/test.d/50-fuzz-json-nesting.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
SECS=${TB_FUZZ_SECS:-30}
OUT=$BUILD/fuzz-json-nesting
mkdir -p "$OUT/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc tests/fuzz/json_nesting_fuzz.cpp src/util/json_strict.cpp \
  $(pkg-config --cflags nlohmann_json) -o "$OUT/json_nesting_fuzz"
printf '{"a":[1,{"b":"[[["}]]}' >"$OUT/corpus/seed-nested"
printf '["\\"]",[[]]]' >"$OUT/corpus/seed-escapes"
"$OUT/json_nesting_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=1024 -max_len=4096 \
  -print_final_stats=1 "$OUT/corpus" 2>"$OUT/fuzz.log" || { tail -n 60 "$OUT/fuzz.log"; exit 1; }
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/fuzz.log" || true
