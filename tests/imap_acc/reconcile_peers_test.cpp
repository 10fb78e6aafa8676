// Another client changing a large folder beyond the newest messages between
// syncs: the store ends equal to the server, with QRESYNC (the test
// Dovecot), with CONDSTORE alone (the same server on 127.0.0.4) and with
// neither (on 127.0.0.3); see tests/peers/start.sh.
#include <gtest/gtest.h>

#include "imap_acc/actions.h"
#include "imap_acc/ids.h"
#include "imap_acc/imap_test_util.h"
#include "imap_acc/mirror.h"
#include "imap_acc/reconcile.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"

using namespace imap_acc;
using imap_test::message;

namespace {

constexpr int kMessages = 650;  // 150 of them below the newest 500

// The server's address for each set of capabilities.
const char* host_of(const std::string& caps) {
  return caps == "Qresync" ? "127.0.0.1" : caps == "CondstoreOnly" ? "127.0.0.4" : "127.0.0.3";
}

class ReconcilePeers : public imap_test::MailboxPeersTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    MailboxPeersTest::SetUp();
    conn.imap_host = host_of(GetParam());
  }

  void expect_mirror(const std::string& when) {
    auto o = imap_test::other(conn);
    auto diff = imap_test::mismatches(o, *store.db, imap_test::kMirrorRoles);
    EXPECT_TRUE(diff.empty()) << when << ":\n" << imap_test::describe(diff);
  }
};

TEST_P(ReconcilePeers, ChangesBeyondTheNewestReachTheStore) {
  auto o = imap_test::other(conn);
  for (int i = 1; i <= kMessages; ++i)
    ASSERT_TRUE(o.append("INBOX", {}, message("m" + std::to_string(i))).ok());
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(o.append("Archive", {"\\Seen"}, message("a" + std::to_string(i))).ok());
  auto stored = imap_test::store_whole_folders(conn, *store.db, imap_test::kMirrorRoles);
  ASSERT_TRUE(stored.ok()) << stored.error();
  ASSERT_NO_FATAL_FAILURE(expect_mirror("stored"));
  EXPECT_EQ(o.has_capability("QRESYNC"), GetParam() == "Qresync");
  EXPECT_EQ(o.has_capability("CONDSTORE"), GetParam() != "Plain");

  // Old messages of the Inbox changed on the other device: read, starred,
  // archived, copied elsewhere and expunged, deleted; one of the Archive
  // moved back to the Inbox, one archived message deleted.
  ASSERT_TRUE(o.select("INBOX").ok());
  ASSERT_TRUE(o.uid_store("1:20", "+FLAGS", {"\\Seen"}).ok());
  ASSERT_TRUE(o.uid_store("21:25", "+FLAGS", {"\\Flagged"}).ok());
  ASSERT_TRUE(o.uid_move("30:39", "Archive").ok());
  ASSERT_TRUE(o.uid_copy("40:44", "Trash").ok());
  ASSERT_TRUE(o.uid_store("40:49", "+FLAGS", {"\\Deleted"}).ok());
  ASSERT_TRUE(o.uid_expunge("40:49").ok());
  ASSERT_TRUE(o.select("Archive").ok());
  ASSERT_TRUE(o.uid_move("1", "INBOX").ok());
  ASSERT_TRUE(o.uid_store("2", "+FLAGS", {"\\Deleted"}).ok());
  ASSERT_TRUE(o.uid_expunge("2").ok());

  // The next sync mends it all, within one sync without mod-sequences too:
  // the older 150 fit in one chunk.
  auto r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_NO_FATAL_FAILURE(expect_mirror("after the first sync"));

  // Flags changed back and forth leave no trace; a later sync changes nothing.
  ASSERT_TRUE(o.select("INBOX").ok());
  ASSERT_TRUE(o.uid_store("50", "+FLAGS", {"\\Seen"}).ok());
  ASSERT_TRUE(o.uid_store("50", "-FLAGS", {"\\Seen"}).ok());
  ASSERT_TRUE(o.uid_store("51", "+FLAGS", {"\\Seen"}).ok());
  r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->changed, 1u);
  ASSERT_NO_FATAL_FAILURE(expect_mirror("after the second sync"));
  r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->changed, 0u);
}

// Rows left under a pending id by a move whose message another client had
// removed: the next sync removes them, and takes over the others.
TEST_P(ReconcilePeers, PendingRowsAreResolvedByTheNextSync) {
  ASSERT_NO_FATAL_FAILURE(put(message("kept")));
  ASSERT_NO_FATAL_FAILURE(put(message("removed-elsewhere")));
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  const auto v = State::load(*store.db).folders["inbox"].validity;

  // As a move without COPYUID leaves them: both rows renamed, only the
  // first message actually moved.
  auto o = imap_test::other(conn);
  ASSERT_TRUE(o.select("INBOX").ok());
  ASSERT_TRUE(o.uid_move("1", "Trash").ok());
  ASSERT_TRUE(o.uid_store("2", "+FLAGS", {"\\Deleted"}).ok());
  ASSERT_TRUE(o.uid_expunge("2").ok());
  for (std::uint32_t uid : {1u, 2u}) {
    const auto id = make_id("inbox", v, uid);
    ASSERT_TRUE(store.db->rename(id, pending_id("trash", id), "TRASH").ok());
  }

  auto r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(store.db->exists(pending_id("trash", make_id("inbox", v, 2))));
  ASSERT_NO_FATAL_FAILURE(expect_mirror("after the sync"));
  auto trash = store.db->ids_with_prefix("i:trash:");
  ASSERT_TRUE(trash.ok());
  ASSERT_EQ(trash->size(), 1u);
}

// A thread action over a message another client removed meanwhile: the
// moved one gets its place, the removed one's row goes at once.
TEST_P(ReconcilePeers, AMoveOverAMessageRemovedElsewhereLeavesNoRowBehind) {
  const std::string first = message("pirmas");
  const std::string reply = "From: Ona <ona@tarnbell.test>\r\nTo: x@tarnbell.test\r\nSubject: Re: pirmas\r\n"
                            "Message-ID: <atsakymas@tarnbell.test>\r\nIn-Reply-To: <pirmas@tarnbell.test>\r\n\r\nAčiū\r\n";
  ASSERT_NO_FATAL_FAILURE(put(first));
  ASSERT_NO_FATAL_FAILURE(put(reply));
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  const auto v = State::load(*store.db).folders["inbox"].validity;
  auto m = store.db->get(make_id("inbox", v, 1));
  ASSERT_TRUE(m.ok() && m->has_value());
  const std::string thread = (*m)->thread_id;
  ASSERT_EQ(store.db->thread(thread)->size(), 2u);

  auto o = imap_test::other(conn);
  ASSERT_TRUE(o.select("INBOX").ok());
  ASSERT_TRUE(o.uid_store("2", "+FLAGS", {"\\Deleted"}).ok());
  ASSERT_TRUE(o.uid_expunge("2").ok());

  ASSERT_TRUE(action(kept, conn, store.db, thread, "trash", false).ok());
  auto rows = store.db->thread(thread);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().labels, "UNREAD,TRASH");
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  ASSERT_NO_FATAL_FAILURE(expect_mirror("after the sync"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ReconcilePeers, ::testing::Values("Qresync", "CondstoreOnly", "Plain"),
                         [](const auto& info) { return info.param; });

// Without mod-sequences the older messages are checked a chunk per sync,
// from the newest down, then again from the top.
class SweepPeers : public imap_test::MailboxPeersTest {};

TEST_F(SweepPeers, WithoutModSequencesTheOlderMessagesAreCheckedAChunkAtATime) {
  conn.imap_host = "127.0.0.3";
  auto o = imap_test::other(conn);
  for (int i = 1; i <= kMessages; ++i) ASSERT_TRUE(o.append("INBOX", {}, message("m" + std::to_string(i))).ok());
  auto stored = imap_test::store_whole_folders(conn, *store.db, {"inbox"});
  ASSERT_TRUE(stored.ok()) << stored.error();
  auto s = connect(conn);
  ASSERT_TRUE(s.ok()) << s.error();
  State st = State::load(*store.db);
  db::SyncResult r;
  const auto v = st.folders["inbox"].validity;

  // Below the newest 500 lie UIDs 1 to 150: three chunks of 50.
  ASSERT_TRUE(o.select("INBOX").ok());
  for (const char* uid : {"1", "60", "120"}) ASSERT_TRUE(o.uid_store(uid, "+FLAGS", {"\\Seen"}).ok());
  auto unread = [&](std::uint32_t uid) {
    auto l = store.db->labels_of(make_id("inbox", v, uid));
    return std::find(l.begin(), l.end(), "UNREAD") != l.end();
  };
  Folder folder = st.folders["inbox"];
  const std::vector<std::vector<bool>> after = {{true, true, false}, {true, false, false}, {false, false, false}};
  const std::uint32_t sweep_after[] = {101, 51, 0};
  for (size_t round = 0; round < after.size(); ++round) {
    SCOPED_TRACE(round);
    auto box = s->select("INBOX");
    ASSERT_TRUE(box.ok());
    auto known = known_uids(*store.db, "inbox", v);
    ASSERT_TRUE(known.ok());
    ASSERT_TRUE(reconcile(*s, *store.db, "inbox", v, *box, *known, folder, r, 50).ok());
    EXPECT_EQ((std::vector<bool>{unread(1), unread(60), unread(120)}), after[round]);
    EXPECT_EQ(folder.sweep, sweep_after[round]);
    EXPECT_EQ(folder.modseq, 0u);
  }
  logout(*s);
}

}  // namespace
