// A fill of an IMAP folder and batches of archive and trash, killed with
// SIGKILL at many points while another client changes the mailbox between
// runs: after each kill a synchronisation (and a fill to the start) brings
// the store to exactly what the server holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "db/db.h"
#include "imap_acc/ids.h"
#include "imap_acc/session.h"
#include "imap_acc/state.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/sync.h"
#include "support/mail_peers.h"
#include "support/temp_dir.h"

// Runs a separate child process on a real mailbox and judges each outcome by comparing two
// multisets of entries, one read from the server and one from a copy of the child's store. A round
// starts the child, kills and reaps it, then synchronises the copy and compares. The child's own
// store goes into the next round exactly as the kill left it, so the effects of several kills can
// add up in one file. The fill test also alters the inbox after each comparison, while the action
// test lets only the child move messages.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// One message where it is: role, folder generation, UID, Message-ID, unread.
using Entry = std::tuple<std::string, std::uint32_t, std::uint32_t, std::string, bool>;
using Entries = std::multiset<Entry>;

std::string describe(const Entry& e) {
  std::ostringstream o;
  o << std::get<0>(e) << ":" << std::get<1>(e) << ":" << std::get<2>(e) << " " << std::get<3>(e)
    << (std::get<4>(e) ? " unread" : "");
  return o.str();
}

// Gives each test a new mailbox user and a store file. The session `other` plays the second client
// and also reads the server's side of the comparison, so that side does not depend on the
// synchronisation code under test.
class KillConvergePeers : public testing_support::PeersTest {
 protected:
  void SetUp() override {
    PeersTest::SetUp();
    user = peers().new_user();
    conn = peers().conn(user);
    other = std::make_unique<imap::Client>(std::move(imap_acc::connect(conn).value()));
  }
  void TearDown() override {
    // `other` is still empty if SetUp stopped before it connected.
    if (other) (void)other->logout();
  }

  void append(int n, const std::string& tag) {
    ASSERT_TRUE(other->select("INBOX").ok());
    for (int i = 0; i < n; ++i) {
      // The counter runs on through the whole test, so Message-IDs stay distinct across calls with
      // the same tag.
      const std::string id = tag + std::to_string(appended++);
      char date[64];
      // Each message is dated one minute after the one before. The counter has already moved on
      // here, so the first gets 01-Apr 00:01 and the 61st gets 01:01.
      std::snprintf(date, sizeof date, "%02d-Apr-2024 %02d:%02d:00 +0000", 1 + appended / 1440 % 28,
                    appended / 60 % 24, appended % 60);
      auto a = other->append("INBOX", {}, "From: Ona <ona@example.lt>\r\nTo: " + user.email + "\r\nSubject: " + id +
                                              "\r\nMessage-ID: <" + id + "@example.lt>\r\n\r\nSveiki\r\n",
                             date);
      ASSERT_TRUE(a.ok()) << a.error();
    }
  }

  // Another client between two runs: new mail, one message read, one
  // starred and one removed, anywhere in the inbox.
  void change_inbox(std::mt19937& rng) {
    ASSERT_NO_FATAL_FAILURE(append(12, "nauja"));
    auto box = other->select("INBOX");
    ASSERT_TRUE(box.ok());
    // Listed after the append, so the new messages can be picked too. Nothing is removed until the
    // last pick, so each picked UID still exists when it is used.
    auto uids = other->uid_search({imap::raw("ALL")});
    ASSERT_TRUE(uids.ok() && uids->size() > 3);
    // Picks are independent and may hit the same message twice. The caller's fixed seed repeats
    // the same sequence of random numbers in each run.
    auto pick = [&] { return std::to_string((*uids)[rng() % uids->size()]); };
    ASSERT_TRUE(other->uid_store(pick(), "+FLAGS.SILENT", {"\\Seen"}).ok());
    ASSERT_TRUE(other->uid_store(pick(), "+FLAGS.SILENT", {"\\Flagged"}).ok());
    const std::string gone = pick();
    ASSERT_TRUE(other->uid_store(gone, "+FLAGS.SILENT", {"\\Deleted"}).ok());
    ASSERT_TRUE(other->uid_expunge(gone).ok());
  }

  pid_t spawn_child(const std::vector<std::string>& mode) {
    // The child's program must lie in the same directory as this test's.
    const auto child = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kill_converge_child";
    std::vector<std::string> args = {child.string(), store_path().string(), conn.imap_host,
                                     std::to_string(conn.imap_port), conn.username, conn.password};
    // The six arguments so far plus `mode` must give the counts the child checks: 7 with "fill", 9
    // with "act", a word and a folder.
    args.insert(args.end(), mode.begin(), mode.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must therefore not change or go away
    // before the spawn.
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << child;
    return pid;
  }

  // The child on the store, SIGKILLed after `after`; true when the kill
  // came before it was done.
  bool run_child(const std::vector<std::string>& mode, std::chrono::milliseconds after) {
    const pid_t pid = spawn_child(mode);
    std::this_thread::sleep_for(after);
    // The child has not been waited for yet, so its pid cannot have been reused even if it has
    // already ended; the signal then has no effect and the exit status is kept.
    kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // Finishing early with status 0 is accepted, but an error exit of the child fails the test
    // rather than passing for a kill.
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "child status " << status;
    return killed;
  }

  // The child on the store, left to finish however slow the machine is.
  void run_child_to_end(const std::vector<std::string>& mode) {
    const pid_t pid = spawn_child(mode);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }

  std::filesystem::path store_path() const { return dir.path() / "store.sqlite3"; }

  Entries on_server() {
    Entries out;
    for (auto [role, name] : {std::pair{"inbox", "INBOX"}, {"archive", "Archive"}, {"trash", "Trash"}}) {
      auto box = other->select(name);
      // A folder that cannot be selected counts as empty, and in an empty one "1:*" would have no
      // message to name.
      if (!box.ok() || box->exists == 0) continue;
      // PEEK keeps the fetch from setting \Seen, which would change the very flag being compared.
      auto items = other->uid_fetch("1:*", "(UID FLAGS BODY.PEEK[])");
      EXPECT_TRUE(items.ok());
      for (const auto& it : items.value_or(std::vector<imap::FetchItem>{})) {
        const std::string& body = it.body.value_or("");
        auto at = body.find("Message-ID: ");
        // Skips the 12 characters of "Message-ID: " and stops before the line's end, so the angle
        // brackets stay in the value.
        std::string mid = at == std::string::npos ? "" : body.substr(at + 12, body.find('\r', at) - at - 12);
        bool seen = false;
        for (const auto& f : it.flags.value_or(std::vector<std::string>{})) seen = seen || f == "\\Seen";
        out.insert({role, box->uidvalidity.value_or(0), it.uid.value_or(0), mid, !seen});
      }
    }
    return out;
  }

  static Entries in_store(db::Db& store) {
    Entries out;
    for (const char* prefix : {"i:", "p:"}) {
      auto rows = store.ids_with_prefix(prefix);
      for (const auto& [id, labels] : rows.value()) {
        auto m = store.get(id).value();
        auto parsed = imap_acc::parse_id(id);
        if (!m || !parsed) {
          // A row that cannot be read or whose id does not parse gets a role no server entry has,
          // so the comparison fails and names the id.
          out.insert({"? " + id, 0, 0, m ? m->message_id_header : "", false});
          continue;
        }
        out.insert({parsed->role, parsed->validity, parsed->uid, m->message_id_header, m->is_unread});
      }
    }
    return out;
  }

  // The store as the last kill left it, copied, synchronised again (and the
  // inbox filled to its start): the same messages, places and flags as the
  // server.
  ::testing::AssertionResult converges(bool fill) {
    testing_support::TempDir copy;
    // After a kill, committed changes may still be only in SQLite's write-ahead log, so copying
    // the main file alone could lose them. The child has been reaped by now, so it no longer
    // writes while the files are copied.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::path from = store_path().string() + suffix;
      if (std::filesystem::exists(from))
        std::filesystem::copy_file(from, copy.path() / ("store.sqlite3" + std::string(suffix)));
    }
    auto store = db::Db::open(copy.path() / "store.sqlite3");
    if (!store.ok()) return ::testing::AssertionFailure() << store.error();
    imap_acc::KeptSession kept;
    if (auto s = imap_acc::sync(kept, conn, *store); !s.ok()) return ::testing::AssertionFailure() << "sync: " << s.error();
    // The limit of 100 calls makes a fill that never reports 0 end in a comparison instead of an
    // endless loop.
    for (int pages = 0; fill && pages < 100; ++pages) {
      auto n = imap_acc::fill_folder(kept, conn, *store, "inbox", 50);
      if (!n.ok()) return ::testing::AssertionFailure() << "fill: " << n.error();
      if (*n == 0) break;
    }
    const Entries server = on_server(), stored = in_store(**store);
    if (server == stored) return ::testing::AssertionSuccess() << server.size() << " messages";
    auto result = ::testing::AssertionFailure();
    // The lists name entries wholly absent from one side; a difference only in how often an entry
    // occurs shows just in the totals.
    for (const auto& e : server)
      if (!stored.count(e)) result << "\n  missing in the store: " << describe(e);
    for (const auto& e : stored)
      if (!server.count(e)) result << "\n  not on the server: " << describe(e);
    return result << "\n  (" << server.size() << " on the server, " << stored.size() << " stored)";
  }

  testing_support::PeerUser user;
  accounts::Conn conn;
  std::unique_ptr<imap::Client> other;
  testing_support::TempDir dir;
  int appended = 0;
};

// Kills spread from the first synchronisation to the last pages.
const std::chrono::milliseconds kFillKills[] = {15ms, 40ms, 70ms, 100ms, 140ms, 190ms, 250ms, 320ms, 400ms, 500ms};

// Each round compares before it changes the inbox, so the next child meets changes its store has
// not seen.
TEST_F(KillConvergePeers, AFillKilledAtManyPointsEndsAsTheServer) {
  ASSERT_NO_FATAL_FAILURE(append(330, "senas"));
  std::mt19937 rng(29);
  int killed = 0;
  for (size_t round = 0; round < std::size(kFillKills); ++round) {
    killed += run_child({"fill"}, kFillKills[round]);
    ASSERT_TRUE(converges(true)) << "after the kill of round " << round;
    ASSERT_NO_FATAL_FAILURE(change_inbox(rng));
  }
  run_child_to_end({"fill"});
  // No fill of the copy here: the finished child must itself have brought the whole inbox into the
  // store.
  EXPECT_TRUE(converges(false));
  EXPECT_GT(killed, 0);
  std::printf("fill: %d of %zu runs killed before they were done\n", killed, std::size(kFillKills));
}

// Each batch works on whatever the killed one before it left in the folders, so how many threads
// it finds depends on timing.
TEST_F(KillConvergePeers, BatchesOfArchiveAndTrashKilledAtManyPointsEndAsTheServer) {
  ASSERT_NO_FATAL_FAILURE(append(40, "veiksmas"));
  struct Batch {
    const char* word;
    const char* folder;
    std::chrono::milliseconds kill;
  } batches[] = {
      {"archive", "inbox", 80ms}, {"inbox", "all", 150ms},   {"trash", "inbox", 220ms},   {"untrash", "trash", 300ms},
      {"archive", "inbox", 380ms}, {"trash", "all", 120ms}, {"untrash", "trash", 450ms}, {"archive", "inbox", 550ms},
  };
  int killed = 0;
  for (const auto& b : batches) {
    killed += run_child({"act", b.word, b.folder}, b.kill);
    ASSERT_TRUE(converges(false)) << "after the kill of a batch of " << b.word;
  }
  // If no batch was cut short, the comparisons would have shown nothing about kills.
  EXPECT_GT(killed, 0);
  std::printf("actions: %d of %zu batches killed before they were done\n", killed, std::size(batches));
}

}  // namespace
