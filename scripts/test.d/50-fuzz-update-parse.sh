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
SRC=(src/update/manifest.cpp src/update/minisign.cpp src/update/check.cpp src/update/own_file.cpp src/update/version.cpp
  src/app/text.cpp src/util/json_strict.cpp src/platform/files.cpp src/gmail/charset.cpp)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc tests/fuzz/update_parse_fuzz.cpp "${SRC[@]}" \
  $(pkg-config --cflags --libs icu-uc libsodium nlohmann_json) -o "$OUT/update_parse_fuzz"
cp -n tests/fuzz/update_parse_corpus/* "$OUT/corpus/" 2>/dev/null || true
"$OUT/update_parse_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=1024 -max_len=8192 \
  -print_final_stats=1 "$OUT/corpus" 2>"$OUT/fuzz.log" ||
  { tail -n 60 "$OUT/fuzz.log"; exit 1; }
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/fuzz.log" || true
