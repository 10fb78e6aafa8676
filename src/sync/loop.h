#pragma once
// The background loop: every run announces meetings about to start, carries
// out the due scheduled items of the active mailbox (sends and snooze
// returns) and flushes the buffered AI usage; the next run starts 30 s after
// the previous one ended. In the pause between runs the loop does the active
// mailbox's idle work (filling its substring index) in short steps, with a
// gap after each in which the store is free for the views and the fetches.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "db/db.h"
#include "sync/notice.h"
#include "util/result.h"

namespace mailsync {

inline constexpr std::chrono::seconds kLoopPause{30};
inline constexpr std::chrono::milliseconds kIdleGap{25};

// A send that failed for good is kept under this kind, with its payload, so
// the message is not lost; runs pass over it and the user may cancel it.
inline constexpr const char* kFailedSendKind = "failed";
// A send is claimed under this kind in the store before it goes out. An item
// found with it was begun by a run that never finished (the program was
// killed or quit while sending): it may have gone out, so it is not sent
// again but kept as failed.
inline constexpr const char* kSendingKind = "sending";

// The active mailbox as a job takes it when it starts.
struct ActiveBox {
  std::string account_id;
  db::DbPtr store;
  bool imap = false;
};

// What one run needs from the rest of the program; the application fills it
// from its state, tests with fakes.
struct LoopEnv {
  std::function<int64_t()> now_ms;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<Result<ActiveBox>()> active;
  std::function<void(int64_t now_ms)> remind;
  // Reads the payload of a "send" item and sends it from the active mailbox;
  // while empty, send items wait.
  std::function<Status(const std::string& payload)> send;
  std::function<Status(const std::string& thread_id)> unsnooze;
  std::function<void()> flush_usage;
  std::function<void(const Notice&)> notify;
  std::function<void(const std::string& event)> emit;
  // One step of the active mailbox's idle work; true while more is left.
  // Unset: no idle work.
  std::function<bool()> idle_step;
  // When set and true after a pause, the loop ends (program shutdown).
  std::function<bool()> stopping;
  // Tests only: called after an item was carried out and before its outcome
  // is written to the store.
  std::function<void(const db::Scheduled&)> carried_out;
};

// One run of the reminders and the due items.
void run_due(const LoopEnv& env);

// Runs `run_due` and the flush, then pauses (doing the idle work), for ever; with `runs` given,
// stops after that many runs (tests).
void background_loop(const LoopEnv& env, std::optional<int> runs = std::nullopt);

// Milliseconds since the Unix epoch; 0 before it.
int64_t now_ms();

}  // namespace mailsync
