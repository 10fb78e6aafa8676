#pragma once
// The invitation scan that follows a successful synchronisation: a one-time
// backfill of the recent messages with calendar files the server's own
// search finds (where it has one: Gmail), then every recent candidate
// message handed to the invitation loader.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <optional>
#include <vector>

#include "sync/loop.h"
#include "util/result.h"

namespace mailsync {

// True while a scan runs; at most one runs in the whole process.
extern std::atomic<bool> INVITES_RUNNING;

inline constexpr const char* kBackfillQuery = "newer_than:45d filename:ics";
inline constexpr uint32_t kBackfillMax = 50;
inline constexpr int64_t kCandidateWindowMs = 3'888'000'000;  // 45 days
inline constexpr int64_t kCandidateMax = 30;

struct InviteEnv {
  std::function<Result<ActiveBox>()> active;
  // The active mailbox's server search (Mailbox::find_ids); no value where
  // the server has none.
  std::function<Result<std::optional<std::vector<std::string>>>(const std::string& query, uint32_t max)> find_ids;
  // Fetches those messages into the active store again (Mailbox::fetch_ids).
  std::function<Status(const std::vector<std::string>& ids)> fetch_again;
  // Loads and stores the invitation of a stored message of the active mailbox.
  std::function<Status(const std::string& message_id)> load_invite;
  std::function<int64_t()> now_ms;
  std::function<void(const std::string& event)> emit;
};

// The scan itself; gives whether at least one invitation was loaded.
bool process_invites(const InviteEnv& env);

// Starts a scan as a task unless one runs already; gives whether it started.
// The task clears the flag when it ends and emits "invites-changed" when it
// loaded an invitation.
bool start_invite_scan(InviteEnv env);

}  // namespace mailsync
