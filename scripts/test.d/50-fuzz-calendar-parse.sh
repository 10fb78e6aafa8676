#!/usr/bin/env bash
# Fuzzes the iCalendar reader, the time reader and the reply built from
# what they read, for a bounded time.
#   scripts/test.d/50-fuzz-calendar-parse.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
scripts/fuzz-run "$BUILD" calendar_parse "$BUILD/fuzz-calendar" "${TB_FUZZ_SECS:-45}" -max_len=16384
