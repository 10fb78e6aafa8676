#pragma once
// The background loop: every run announces meetings about to start, carries
// out the due scheduled items of every mailbox, whichever is shown (sends
// and snooze returns) and flushes the buffered AI usage; the next run starts 30 s after
// the previous one ended. In the pause between runs the loop does the active
// mailbox's idle work (filling its substring index) in short steps, with a
// gap after each in which the store is free for the views and the fetches.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "sync/notice.h"
#include "util/result.h"

namespace mailsync {

inline constexpr std::chrono::seconds kLoopPause{30};
// Long enough for a read or a write waiting on the store to take it (the
// idle work itself runs at a lowered CPU priority, so the cores need no gap).
inline constexpr std::chrono::milliseconds kIdleGap{2};

// The kinds of a send on its way (db/scheduled.h). Runs pass over failed and
// interrupted sends. A "sending" item that no send of this process holds was
// begun by a run that never finished (the program was killed or quit while
// sending): it may have gone out, so it is not sent again but kept as
// interrupted, unless the server shows it has it. An "accepted" one was
// delivered: a later run files its Sent copy (once) and removes it.
using db::kAcceptedKind;
using db::kFailedSendKind;
using db::kInterruptedSendKind;
using db::kSendingKind;

// Told by a sender the moment the server has accepted the message.
using OnAccepted = std::function<void()>;

// The active mailbox as a job takes it when it starts.
struct ActiveBox {
  std::string account_id;
  db::DbPtr store;
};

// What one run needs from the rest of the program; the application fills it
// from its state, tests with fakes.
struct LoopEnv {
  // The wall clock (milliseconds since the Unix epoch): what is due.
  std::function<int64_t()> now_ms;
  // A clock that never moves back, in milliseconds: how long the pause has
  // lasted, whatever the wall clock does meanwhile. Unset: the system's.
  std::function<int64_t()> steady_ms;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<Result<ActiveBox>()> active;
  // Every mailbox whose store opens, the shown one among them. Unset: the
  // active one only, and a run stops where another becomes active.
  std::function<std::vector<ActiveBox>()> boxes;
  // Runs `work` with the senders and returns below acting for `box`, with
  // its own store and credentials, whichever mailbox is shown. Unset: as is.
  std::function<void(const ActiveBox& box, const std::function<void()>& work)> within;
  std::function<void(int64_t now_ms)> remind;
  // Reads the payload of a "send" item and sends it from the mailbox acted for,
  // calling `accepted` once the server has taken it; while empty, send items
  // wait.
  std::function<Status(const std::string& payload, const OnAccepted& accepted)> send;
  // Files the Sent copy of a delivered send unless the Sent folder already
  // holds it; while empty, accepted items wait.
  std::function<Status(const std::string& payload)> file_sent_copy;
  // Whether the server shows the send's message as sent (by its
  // Message-ID); unset or failing: not known.
  std::function<Result<bool>(const std::string& payload)> was_sent;
  std::function<Status(const std::string& thread_id)> unsnooze;
  std::function<void()> flush_usage;
  std::function<void(const Notice&)> notify;
  std::function<void(const std::string& event)> emit;
  // One step of the active mailbox's idle work; true while more is left.
  // Unset: no idle work.
  std::function<bool()> idle_step;
  // When set and true after a pause, the loop ends (program shutdown).
  std::function<bool()> stopping;
  // Tests only: called at each step of carrying out an item: "claimed" (a
  // send, before it goes out), "accepted" (the server took it, before the
  // store knows), "marked" (the store knows, before the Sent copy) and
  // "carried-out" (before the outcome is written).
  std::function<void(const db::Scheduled&, std::string_view step)> at_step;
};

// One run of the reminders and the due items.
void run_due(const LoopEnv& env);

// Turns a failed or interrupted send of the box back into a send due at
// `now`, and carries it out at once as a run would; the outcome of the send
// (its failure is also told as a run tells it). An interrupted send the
// server shows as sent is not sent again but finished as delivered. An id
// that is neither: "Šio laiško nėra tarp nepavykusių".
Status send_again(const LoopEnv& env, int64_t id);

// Runs `run_due` and the flush, then pauses (doing the idle work), for ever; with `runs` given,
// stops after that many runs (tests).
void background_loop(const LoopEnv& env, std::optional<int> runs = std::nullopt);

// Milliseconds since the Unix epoch; 0 before it.
int64_t now_ms();
// Milliseconds of the system's steady clock.
int64_t steady_ms();

}  // namespace mailsync
