#!/usr/bin/env bash
# Fuzzes the AI answer readers and text helpers for a bounded time.
#   scripts/test.d/50-fuzz-ai-answer.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:?usage: $0 BUILD_DIR}
scripts/fuzz-run "$BUILD" ai_answer "$BUILD/fuzz-ai" "${TB_FUZZ_SECS:-40}" -max_len=16384
