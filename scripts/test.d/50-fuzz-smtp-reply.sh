#!/usr/bin/env bash
# Fuzzes the reader of SMTP server replies and the envelope address checks
# for a bounded time.
#   scripts/test.d/50-fuzz-smtp-reply.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
OUT=$BUILD/fuzz-smtp-reply
mkdir -p "$OUT/corpus"
printf '250-mail.test\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n' >"$OUT/corpus/seed-ehlo"
printf '552-5.3.4 Message size\r\n552 5.3.4 exceeds fixed limit\r\n221 Bye\r\n' >"$OUT/corpus/seed-refusal"
printf '"Ona" <ona@pastas.lt>' >"$OUT/corpus/seed-address"
scripts/fuzz-run "$BUILD" smtp_reply "$OUT" "${TB_FUZZ_SECS:-30}" -max_len=4096
