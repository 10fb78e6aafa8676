// Both sides at once: the program syncing and acting on threads while a
// second client changes the same mailbox (flags, moves, copies with
// expunge, deletions, new mail), beyond the newest messages too. Once the
// other client stops, two syncs bring the store equal to the server.
//
// About a minute by default; TB_SOAK_SECONDS=600 runs longer. The counts
// are printed either way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "imap_acc/actions.h"
#include "imap_acc/imap_test_util.h"
#include "imap_acc/mirror.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"

using namespace imap_acc;
using imap_test::message;

namespace {

// An unset variable, text that is not a number, zero and negative values all give 60 seconds.
int soak_seconds() {
  const char* v = std::getenv("TB_SOAK_SECONDS");
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 60;
}

// The other device: one random change at a time on a client of its own.
struct OtherDevice {
  imap::Client client;
  std::mt19937 rng;
  // Successful changes by kind. The thread running step writes it without a lock, so others may
  // read it only after the join.
  std::map<std::string, int> done;
  int serial = 0;

  // Leaves the folder selected, which the UID commands in step rely on. An empty folder gives no
  // UID, just like a failed command.
  std::optional<std::uint32_t> any_uid(const char* folder) {
    if (!client.select(folder).ok()) return std::nullopt;
    auto uids = client.uid_search({imap::raw("ALL")});
    if (!uids.ok() || uids->empty()) return std::nullopt;
    return (*uids)[rng() % uids->size()];
  }

  // Of seven kinds, two change flags, two expunge, and one each moves, copies with expunge, or
  // appends. A failed command just adds 0, since the program may have moved the chosen message in
  // the meantime.
  void step() {
    const char* folder = rng() % 4 == 0 ? "Archive" : "INBOX";
    const int kind = int(rng() % 7);
    if (kind == 6) {
      done["new"] += client.append("INBOX", {}, message("naujas" + std::to_string(++serial))).ok();
      return;
    }
    auto uid = any_uid(folder);
    if (!uid) return;
    const std::string set = std::to_string(*uid);
    switch (kind) {
      case 0:
      case 1: {
        const char* flag = kind == 0 ? "\\Seen" : "\\Flagged";
        done["flags"] += client.uid_store(set, rng() % 2 ? "+FLAGS" : "-FLAGS", {flag}).ok();
        break;
      }
      case 2:
        done["moves"] += client.uid_move(set, std::string(folder) == "INBOX" ? "Archive" : "INBOX").ok();
        break;
      case 3:
        // The chain stops at the first failure, so a message is not expunged unless its copy
        // reached the Trash.
        done["copy+expunge"] += client.uid_copy(set, "Trash").ok() &&
                                client.uid_store(set, "+FLAGS", {"\\Deleted"}).ok() && client.uid_expunge(set).ok();
        break;
      default:
        done["expunges"] += client.uid_store(set, "+FLAGS", {"\\Deleted"}).ok() && client.uid_expunge(set).ok();
        break;
    }
  }
};

class SoakPeers : public imap_test::MailboxPeersTest {};

TEST_F(SoakPeers, BothSidesAtOnceEndEqual) {
  auto o = imap_test::other(conn);
  // With 700 messages, 200 lie below the newest 500, so changes also hit the older part of the
  // folder.
  for (int i = 1; i <= 700; ++i) ASSERT_TRUE(o.append("INBOX", {}, message("m" + std::to_string(i))).ok());
  for (int i = 1; i <= 50; ++i) ASSERT_TRUE(o.append("Archive", {"\\Seen"}, message("a" + std::to_string(i))).ok());
  auto stored = imap_test::store_whole_folders(conn, *store.db, imap_test::kMirrorRoles);
  ASSERT_TRUE(stored.ok()) << stored.error();

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(soak_seconds());
  std::atomic<bool> stop{false};
  // The device gets its own connection because it runs on another thread. Fixed seeds repeat the
  // random numbers, but not how the two sides interleave.
  OtherDevice device{imap_test::other(conn), std::mt19937(7), {}, 0};
  std::thread other([&] {
    while (!stop && std::chrono::steady_clock::now() < until) {
      device.step();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });

  std::mt19937 rng(11);
  const char* words[] = {"read", "unread", "star", "unstar", "archive", "trash", "inbox", "untrash"};
  std::map<std::string, int> mine;
  std::vector<std::string> errors;
  // Errors are collected here instead of asserted: a fatal assertion would leave the test with the
  // thread still joinable, which ends the whole process.
  while (std::chrono::steady_clock::now() < until) {
    auto r = sync(kept, conn, store.db);
    ++mine["syncs"];
    if (!r.ok()) errors.push_back("sync: " + r.error());
    for (int i = 0; i < 3; ++i) {
      auto rows = store.db->list(rng() % 3 ? "inbox" : "trash", "", 200, std::nullopt);
      if (!rows.ok() || rows->empty()) continue;
      const auto& row = (*rows)[rng() % rows->size()];
      // The word is picked without regard to the row, so an untrash may meet an Inbox thread; that
      // must succeed too.
      const char* word = words[rng() % std::size(words)];
      auto a = action(kept, conn, store.db, row.thread_id, word, false);
      ++mine["actions"];
      if (!a.ok()) errors.push_back(std::string(word) + ": " + a.error());
    }
  }
  // The join has to come before the last syncs, so that the mailbox is quiet, and before the
  // device's counts are read.
  stop = true;
  other.join();

  for (int i = 0; i < 2; ++i) {
    auto r = sync(kept, conn, store.db);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  auto diff = imap_test::mismatches(o, *store.db, imap_test::kMirrorRoles);

  // Printed ahead of the checks, so the counts are there when one fails.
  std::cout << "soak " << soak_seconds() << " s: program";
  for (const auto& [k, n] : mine) std::cout << " " << k << "=" << n;
  std::cout << "; other client";
  for (const auto& [k, n] : device.done) std::cout << " " << k << "=" << n;
  std::cout << "; errors=" << errors.size() << "; left different";
  for (const auto& [k, n] : imap_test::counts(diff)) std::cout << " " << k << "=" << n;
  std::cout << "\n";

  // The message is built only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_TRUE(diff.empty()) << imap_test::describe(diff);
  // Guards against a run that passes because it never found a thread to act on.
  EXPECT_GT(mine["actions"], 0);
}

}  // namespace
