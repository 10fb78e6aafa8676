#!/usr/bin/env bash
# Fuzzes the writer of outgoing mail: messages written from fuzzed fields
# and read back by the message parser, for a bounded time.
#   scripts/test.d/50-fuzz-mime-roundtrip.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
scripts/fuzz-run "$BUILD" mime_roundtrip "$BUILD/fuzz-mime-roundtrip" "${TB_FUZZ_SECS:-45}" -max_len=8192
