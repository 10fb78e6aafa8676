#pragma once
// The synchronisation back-off after Gmail rate limits. Process-wide, in
// memory only, shared by every mailbox; counted in whole seconds.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace gmail {

// Unix time in seconds until which `sync` refuses to work.
extern std::atomic<int64_t> BACKOFF_UNTIL;
// Length in seconds of the back-off now in force; 0 after a success.
extern std::atomic<int64_t> BACKOFF_SECS;

// Whole seconds since the Unix epoch; 0 when the clock reads before it.
int64_t now_secs();

// The refusal text while a back-off is in force at `now`, else nothing.
std::optional<std::string> backoff_refusal(int64_t now);

// After a failed Gmail synchronisation: grows the back-off when the error
// stems from a rate limit, leaves it alone otherwise.
void backoff_after_failure(const std::string& error, int64_t now);

// After a successful Gmail synchronisation.
void backoff_after_success();

}  // namespace gmail
