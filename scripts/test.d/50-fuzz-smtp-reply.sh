#!/usr/bin/env bash
# Fuzzes the reader of SMTP server replies and the envelope address checks
# for a bounded time.
#   scripts/test.d/50-fuzz-smtp-reply.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
SECS=${TB_FUZZ_SECS:-30}
OUT=$BUILD/fuzz-smtp-reply
mkdir -p "$OUT/corpus"
scripts/fuzz-build "$BUILD" smtp_reply_fuzz
printf '250-mail.test\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n' >"$OUT/corpus/seed-ehlo"
printf '552-5.3.4 Message size\r\n552 5.3.4 exceeds fixed limit\r\n221 Bye\r\n' >"$OUT/corpus/seed-refusal"
printf '"Ona" <ona@pastas.lt>' >"$OUT/corpus/seed-address"
"$BUILD/fuzz-core/smtp_reply_fuzz" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=1024 -max_len=4096 \
  -print_final_stats=1 "$OUT/corpus" 2>"$OUT/fuzz.log" || { tail -n 60 "$OUT/fuzz.log"; exit 1; }
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/fuzz.log" || true
