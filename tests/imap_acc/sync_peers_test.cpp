// Folder synchronisation and fetching against the real Dovecot of the tests.
#include <gtest/gtest.h>

#include "support/odd_mail.h"

#include <algorithm>
#include <cstdlib>

#include "db/store_fixture.h"
#include "imap_acc/fetch.h"
#include "imap_acc/ids.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"
#include "imap_acc/imap_test_util.h"
#include "support/mail_peers.h"

using namespace imap_acc;
using imap_test::message;

namespace {

class SyncPeers : public imap_test::MailboxPeersTest {
 protected:
  std::vector<std::string> ids(const std::string& prefix) {
    auto rows = store.db->ids_with_prefix(prefix);
    std::vector<std::string> out;
    if (rows.ok())
      for (auto& r : *rows) out.push_back(r.first);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::uint32_t inbox_validity() { return State::load(*store.db).folders["inbox"].validity; }
};

TEST_F(SyncPeers, FirstRunIsFullThenIncremental) {
  for (int i = 1; i <= 3; ++i) ASSERT_NO_FATAL_FAILURE(put(message("m" + std::to_string(i))));

  auto first = sync(kept, conn, store.db);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first->full);
  EXPECT_EQ(first->changed, 3u);
  EXPECT_TRUE(first->new_mail.empty());

  State st = State::load(*store.db);
  EXPECT_EQ(st.names["inbox"], "INBOX");
  EXPECT_EQ(st.names["sent"], "Sent");
  EXPECT_EQ(st.names["archive"], "Archive");
  EXPECT_EQ(st.names["junk"], "Junk");
  for (const char* role : {"inbox", "sent", "drafts", "archive", "trash"}) EXPECT_TRUE(st.folders.count(role)) << role;
  EXPECT_FALSE(st.folders.count("junk"));
  const auto v = st.folders["inbox"].validity;
  EXPECT_EQ(st.folders["inbox"].last_uid, 3u);

  auto m = store.db->get(make_id("inbox", v, 2));
  ASSERT_TRUE(m.ok() && m->has_value());
  EXPECT_EQ((*m)->subject, "m2");
  EXPECT_EQ((*m)->from_addr, "Jonas Jonaitis <jonas@tarnbell.test>");
  EXPECT_EQ((*m)->labels, "INBOX,UNREAD");
  EXPECT_EQ((*m)->message_id_header, "<m2@tarnbell.test>");
  EXPECT_EQ((*m)->thread_id, "t" + util::short_hash("<m2@tarnbell.test>"));
  EXPECT_GT((*m)->internal_date, 1700000000000LL);

  auto again = sync(kept, conn, store.db);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->changed, 0u);
  EXPECT_FALSE(again->full);
  EXPECT_TRUE(again->new_mail.empty());

  // Fetching left the messages unread on the server.
  auto o = imap_test::other(conn);
  ASSERT_TRUE(o.select("INBOX").ok());
  auto flags = o.uid_fetch("1:*", "(UID FLAGS)");
  ASSERT_TRUE(flags.ok());
  for (const auto& f : *flags) EXPECT_EQ(std::count(f.flags->begin(), f.flags->end(), "\\Seen"), 0);
}

TEST_F(SyncPeers, NewMailFlagsAndExpungesFromAnotherClient) {
  for (int i = 1; i <= 3; ++i) ASSERT_NO_FATAL_FAILURE(put(message("old" + std::to_string(i))));
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  const auto v = inbox_validity();

  // Another client stars 1, deletes 2; three new messages arrive, one of
  // them already read there.
  auto o = imap_test::other(conn);
  ASSERT_TRUE(o.select("INBOX").ok());
  ASSERT_TRUE(o.uid_store("1", "+FLAGS", {"\\Flagged"}).ok());
  ASSERT_TRUE(o.uid_store("2", "+FLAGS", {"\\Deleted"}).ok());
  ASSERT_TRUE(o.uid_expunge("2").ok());
  ASSERT_NO_FATAL_FAILURE(put(message("new1", "a")));
  ASSERT_NO_FATAL_FAILURE(put(message("new2", "b")));
  ASSERT_NO_FATAL_FAILURE(put(message("new3", "c")));
  ASSERT_TRUE(o.select("INBOX").ok());
  ASSERT_TRUE(o.uid_store("5", "+FLAGS", {"\\Seen"}).ok());

  auto r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->full);
  EXPECT_EQ(r->changed, 3u + 1u + 1u);  // three stored, one relabelled, one deleted
  ASSERT_EQ(r->new_mail.size(), 2u);
  EXPECT_EQ(r->new_mail[0].subject, "new1");
  EXPECT_EQ(r->new_mail[0].from, "Jonas Jonaitis <jonas@tarnbell.test>");
  EXPECT_EQ(r->new_mail[1].subject, "new3");

  EXPECT_EQ(store.db->labels_of(make_id("inbox", v, 1)), (std::vector<std::string>{"INBOX", "UNREAD", "STARRED"}));
  EXPECT_FALSE(store.db->exists(make_id("inbox", v, 2)));
  EXPECT_EQ(store.db->labels_of(make_id("inbox", v, 5)), (std::vector<std::string>{"INBOX"}));
  EXPECT_EQ(State::load(*store.db).folders["inbox"].last_uid, 6u);
  EXPECT_TRUE(dbtest::index_matches_rows((store.dir.path() / "store.sqlite3").string()));
  EXPECT_TRUE(dbtest::index_matches_rows((store.dir.path() / "store.sqlite3").string(), "msg_sub"));

  // Emptied elsewhere: every stored Inbox row goes.
  ASSERT_TRUE(o.uid_store("1:*", "+FLAGS", {"\\Deleted"}).ok());
  ASSERT_TRUE(o.expunge().ok());
  auto emptied = sync(kept, conn, store.db);
  ASSERT_TRUE(emptied.ok()) << emptied.error();
  EXPECT_EQ(emptied->changed, 5u);
  EXPECT_TRUE(ids("i:inbox:").empty());
}

TEST_F(SyncPeers, UidValidityChangeStartsTheInboxAfresh) {
  ASSERT_NO_FATAL_FAILURE(put(message("before1")));
  ASSERT_NO_FATAL_FAILURE(put(message("before2")));
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  const auto v = inbox_validity();

  // The server gives the Inbox a new generation: old UIDs mean nothing now.
  const std::string cmd = "doveadm -c " + peers().dir + "/dovecot.conf mailbox update -u " + user.email +
                          " --uid-validity " + std::to_string(v + 1000) + " INBOX";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_NO_FATAL_FAILURE(put(message("after1")));

  auto r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->full);
  EXPECT_TRUE(r->new_mail.empty());
  const auto v2 = inbox_validity();
  EXPECT_NE(v2, v);
  EXPECT_EQ(v2, v + 1000);
  EXPECT_EQ(ids("i:inbox:").size(), 3u);
  EXPECT_TRUE(ids("i:inbox:" + std::to_string(v) + ":").empty());
  EXPECT_TRUE(store.db->exists(make_id("inbox", v2, 3)));
}

TEST_F(SyncPeers, ClearedCacheFillsAgain) {
  ASSERT_NO_FATAL_FAILURE(put(message("kept1")));
  ASSERT_NO_FATAL_FAILURE(put(message("kept2")));
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  ASSERT_TRUE(store.db->clear_messages().ok());  // what clearing the cache does
  ASSERT_NO_FATAL_FAILURE(put(message("kept3")));

  auto r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->full);
  EXPECT_EQ(ids("i:inbox:").size(), 3u);
}

TEST_F(SyncPeers, HighestPossibleLastUidFetchesNothing) {
  ASSERT_NO_FATAL_FAILURE(put(message("x1")));
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  State st = State::load(*store.db);
  st.folders["inbox"].last_uid = 4294967295u;
  ASSERT_TRUE(State::save(st, *store.db).ok());
  ASSERT_NO_FATAL_FAILURE(put(message("x2")));

  auto r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->changed, 0u);
  EXPECT_EQ(ids("i:inbox:").size(), 1u);
  EXPECT_EQ(State::load(*store.db).folders["inbox"].last_uid, 4294967295u);
}

TEST_F(SyncPeers, FetchesManyMessagesInChunksAndFillsOlderPages) {
  for (int i = 1; i <= 45; ++i)
    ASSERT_NO_FATAL_FAILURE(put(message("n" + std::to_string(i), "Body " + std::to_string(i))));
  auto s = connect(conn);
  ASSERT_TRUE(s.ok()) << s.error();
  auto box = s->select("INBOX");
  ASSERT_TRUE(box.ok());
  std::vector<std::uint32_t> uids;
  for (std::uint32_t u = 45; u >= 1; --u) uids.push_back(u);
  auto got = fetch_into(*s, *store.db, "inbox", *box->uidvalidity, uids);
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_EQ(got->size(), 45u);
  EXPECT_EQ(ids("i:inbox:").size(), 45u);
  auto m = store.db->get(make_id("inbox", *box->uidvalidity, 45));
  ASSERT_TRUE(m.ok() && m->has_value());
  EXPECT_EQ((*m)->snippet, "Body 45");
  logout(*s);

  // A mailbox whose sync stored only the newest: older pages on demand.
  imap_test::Store fresh;
  State st;
  st.names = {{"inbox", "INBOX"}};
  ASSERT_TRUE(State::save(st, *fresh.db).ok());
  auto none = fill_folder(kept, conn, fresh.db, "inbox", 20);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0u);  // never synchronised
  ASSERT_TRUE(sync(kept, conn, fresh.db).ok());
  const auto v = *box->uidvalidity;
  for (std::uint32_t u = 1; u < 40; ++u) ASSERT_TRUE(fresh.db->delete_message(make_id("inbox", v, u)).ok());
  // As a store from before the paging marks: the pages start below the
  // newest message not stored.
  ASSERT_TRUE(fresh.db->drop_paging_marks().ok());
  std::uint64_t pages[3];
  for (auto& p : pages) {
    auto n = fill_folder(kept, conn, fresh.db, "inbox", 20);
    ASSERT_TRUE(n.ok()) << n.error();
    p = *n;
  }
  EXPECT_EQ(pages[0], 20u);
  EXPECT_EQ(pages[1], 19u);
  EXPECT_EQ(pages[2], 0u);
  EXPECT_TRUE(fresh.db->exists(make_id("inbox", v, 1)));
  EXPECT_TRUE(fresh.db->exists(make_id("inbox", v, 39)));
  EXPECT_TRUE(dbtest::index_matches_rows((fresh.dir.path() / "store.sqlite3").string()));
  EXPECT_TRUE(dbtest::index_matches_rows((fresh.dir.path() / "store.sqlite3").string(), "msg_sub"));
}

// The pages of a fill go over the session the page before left open; one
// the server has closed meanwhile is replaced, the page still filled.
TEST_F(SyncPeers, FillPagesKeepTheirSessionAndReplaceAClosedOne) {
  for (int i = 1; i <= 30; ++i) ASSERT_NO_FATAL_FAILURE(put(message("k" + std::to_string(i), "Body")));
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  const auto v = inbox_validity();
  for (std::uint32_t u = 1; u <= 25; ++u) ASSERT_TRUE(store.db->delete_message(make_id("inbox", v, u)).ok());
  ASSERT_TRUE(store.db->drop_paging_marks().ok());

  auto page = [&] {
    auto n = fill_folder(kept, conn, store.db, "inbox", 10);
    EXPECT_TRUE(n.ok()) << n.error();
    return n.value_or(99);
  };
  EXPECT_EQ(page(), 10u);  // 25 to 16
  // Another client removes a message of the next page meanwhile: the kept
  // session, its folder still selected, hears of it.
  auto o = imap_test::other(conn);
  ASSERT_TRUE(o.select("INBOX").ok());
  ASSERT_TRUE(o.uid_store("15", "+FLAGS", {"\\Deleted"}).ok());
  ASSERT_TRUE(o.uid_expunge("15").ok());
  EXPECT_EQ(page(), 10u);  // 14 to 5; the first window asked, 6 to 15, holds only 9
  auto held = kept.take(conn);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->session.selected(), "INBOX");
  logout(held->session);  // the server ends it
  kept.keep(conn, std::move(held));
  EXPECT_EQ(page(), 4u);
  EXPECT_EQ(page(), 0u);
  EXPECT_TRUE(store.db->exists(make_id("inbox", v, 1)));
  EXPECT_TRUE(store.db->exists(make_id("inbox", v, 14)));
  EXPECT_FALSE(store.db->exists(make_id("inbox", v, 15)));

  // Another mailbox's parameters never get this session.
  accounts::Conn other = conn;
  other.password += "x";
  EXPECT_FALSE(kept.take(other));
  EXPECT_FALSE(kept.take(conn));  // closed when the other asked
}

// While a page is written the next one is read ahead over the kept
// session; what happened meanwhile, on the server or in the store, still
// gives the page that asking the server then would give.
TEST_F(SyncPeers, APageReadAheadIsTodaysAfterChangesBetweenPages) {
  for (int i = 1; i <= 40; ++i) ASSERT_NO_FATAL_FAILURE(put(message("r" + std::to_string(i), "Body")));
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  const auto v = inbox_validity();
  for (std::uint32_t u = 1; u <= 35; ++u) ASSERT_TRUE(store.db->delete_message(make_id("inbox", v, u)).ok());
  ASSERT_TRUE(store.db->drop_paging_marks().ok());
  auto page = [&] {
    auto n = fill_folder(kept, conn, store.db, "inbox", 10);
    EXPECT_TRUE(n.ok()) << n.error();
    return n.value_or(99);
  };
  // Lets the read-ahead of the next page finish before the world changes.
  auto settle = [&] {
    auto held = kept.take(conn);
    ASSERT_TRUE(held);
    kept.keep(conn, std::move(held));
  };
  auto labels = [&](std::uint32_t uid) { return store.db->labels_of(make_id("inbox", v, uid)); };
  const std::vector<std::string> unread{"INBOX", "UNREAD"};

  EXPECT_EQ(page(), 10u);  // 35 to 26
  ASSERT_NO_FATAL_FAILURE(settle());
  // Another client stars 24, reads 23, removes 20; a new message arrives.
  auto o = imap_test::other(conn);
  ASSERT_TRUE(o.select("INBOX").ok());
  ASSERT_TRUE(o.uid_store("24", "+FLAGS", {"\\Flagged"}).ok());
  ASSERT_TRUE(o.uid_store("23", "+FLAGS", {"\\Seen"}).ok());
  ASSERT_TRUE(o.uid_store("20", "+FLAGS", {"\\Deleted"}).ok());
  ASSERT_TRUE(o.uid_expunge("20").ok());
  ASSERT_NO_FATAL_FAILURE(put(message("r41", "Body")));
  EXPECT_EQ(page(), 10u);  // 25 to 15 without 20
  EXPECT_EQ(labels(24), (std::vector<std::string>{"INBOX", "UNREAD", "STARRED"}));
  EXPECT_EQ(labels(23), (std::vector<std::string>{"INBOX"}));
  EXPECT_FALSE(store.db->exists(make_id("inbox", v, 20)));
  EXPECT_TRUE(store.db->exists(make_id("inbox", v, 15)));
  EXPECT_FALSE(store.db->exists(make_id("inbox", v, 41)));

  // Only flags change: the page read ahead is taken with today's flags.
  ASSERT_NO_FATAL_FAILURE(settle());
  ASSERT_TRUE(o.uid_store("12", "+FLAGS", {"\\Flagged", "\\Seen"}).ok());
  ASSERT_TRUE(o.uid_store("8", "+FLAGS", {"\\Seen"}).ok());
  EXPECT_EQ(page(), 10u);  // 14 to 5
  EXPECT_EQ(labels(14), unread);
  EXPECT_EQ(labels(12), (std::vector<std::string>{"INBOX", "STARRED"}));
  EXPECT_EQ(labels(8), (std::vector<std::string>{"INBOX"}));
  EXPECT_TRUE(store.db->exists(make_id("inbox", v, 5)));

  // A new generation of the folder while 4 to 1 are read ahead: nothing
  // read under the old one is used.
  ASSERT_NO_FATAL_FAILURE(settle());
  const std::string cmd = "doveadm -c " + peers().dir + "/dovecot.conf mailbox update -u " + user.email +
                          " --uid-validity " + std::to_string(v + 1000) + " INBOX";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  const auto v2 = inbox_validity();
  ASSERT_EQ(v2, v + 1000);
  for (std::uint32_t u = 1; u <= 30; ++u) ASSERT_TRUE(store.db->delete_message(make_id("inbox", v2, u)).ok());
  ASSERT_TRUE(store.db->drop_paging_marks().ok());
  EXPECT_EQ(page(), 10u);  // 30 to 21
  EXPECT_TRUE(ids("i:inbox:" + std::to_string(v) + ":").empty());
  EXPECT_TRUE(store.db->exists(make_id("inbox", v2, 21)));

  // The store's lowest messages removed here, its marks with them: the
  // page starts above them again.
  ASSERT_NO_FATAL_FAILURE(settle());
  ASSERT_TRUE(store.db->delete_message(make_id("inbox", v2, 21)).ok());
  ASSERT_TRUE(store.db->delete_message(make_id("inbox", v2, 22)).ok());
  ASSERT_TRUE(store.db->drop_paging_marks().ok());
  EXPECT_EQ(page(), 10u);  // 22 to 12 without 20
  EXPECT_TRUE(store.db->exists(make_id("inbox", v2, 22)));
  EXPECT_TRUE(store.db->exists(make_id("inbox", v2, 12)));
  EXPECT_EQ(page(), 10u);
  EXPECT_EQ(page(), 1u);
  EXPECT_EQ(page(), 0u);
  EXPECT_EQ(ids("i:inbox:" + std::to_string(v2) + ":").size(), 40u);  // 1 to 41 without 20
  EXPECT_TRUE(dbtest::index_matches_rows((store.dir.path() / "store.sqlite3").string()));
  EXPECT_TRUE(dbtest::index_matches_rows((store.dir.path() / "store.sqlite3").string(), "msg_sub"));
}

// The messages of one chunk are written together; a reply still finds the
// thread of a message stored just before it in the same chunk.
TEST_F(SyncPeers, AReplyJoinsTheThreadOfAnEarlierMessageOfTheSameChunk) {
  ASSERT_NO_FATAL_FAILURE(put(message("pradzia", "Sveiki.", "References: <dingo@tarnbell.test>\r\n")));
  ASSERT_NO_FATAL_FAILURE(put(message("atsakymas", "Ačiū.", "In-Reply-To: <pradzia@tarnbell.test>\r\n")));
  auto s = connect(conn);
  ASSERT_TRUE(s.ok()) << s.error();
  auto box = s->select("INBOX");
  ASSERT_TRUE(box.ok());
  auto got = fetch_into(*s, *store.db, "inbox", *box->uidvalidity, {2, 1});
  logout(*s);
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_EQ(got->size(), 2u);
  const std::string root_thread = "t" + util::short_hash("<dingo@tarnbell.test>");
  for (std::uint32_t uid : {1u, 2u}) {
    auto m = store.db->get(make_id("inbox", *box->uidvalidity, uid));
    ASSERT_TRUE(m.ok() && m->has_value()) << uid;
    EXPECT_EQ((*m)->thread_id, root_thread) << uid;
  }
}

}  // namespace

namespace {

// Odd real-world messages, put into the Inbox byte for byte (APPEND, as
// another mail program would), through a real sync: each is stored and
// shows its content.
TEST_F(SyncPeers, OddMessagesAreStoredWithTheirContent) {
  const auto cases = testing_support::odd_mail();
  {
    auto o = imap_test::other(conn);
    for (const auto& c : cases) ASSERT_TRUE(o.append("INBOX", {}, c.raw).ok());
  }
  auto r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok()) << r.error();
  const auto v = inbox_validity();
  EXPECT_EQ(State::load(*store.db).folders["inbox"].last_uid, std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    auto m = store.db->get(make_id("inbox", v, static_cast<std::uint32_t>(i + 1)));
    ASSERT_TRUE(m.ok() && m->has_value()) << "dropped";
    EXPECT_NE((*m)->body_text.find(cases[i].text_has), std::string::npos) << (*m)->body_text;
    EXPECT_EQ((*m)->body_text.find('\0'), std::string::npos);
    std::vector<std::string> names;
    for (const auto& a : (*m)->attachments) names.push_back(a.filename);
    EXPECT_EQ(names, cases[i].names);
    // a message cut short says so under what arrived
    const bool cut = cases[i].raw.find("--b--") == std::string::npos && cases[i].raw.find("boundary=b") != std::string::npos;
    EXPECT_EQ((*m)->body_text.find("pabaigos žymė nerasta") != std::string::npos, cut) << (*m)->body_text;
  }
}

}  // namespace
