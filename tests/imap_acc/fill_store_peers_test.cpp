// What a fill leaves in the store, against the real Dovecot of the tests:
// the pages it writes in large transactions ahead of the list leave the
// same rows, index entries, threads and counts as the same messages
// fetched and written one by one, in the same order; and the counts stay
// right when those rows change afterwards.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/store_fixture.h"
#include "imap_acc/fetch.h"
#include "imap_acc/ids.h"
#include "imap_acc/imap_test_util.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"
#include "support/mail_peers.h"

using namespace imap_acc;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Message i: a thread of its own or an answer to one before it (some
// answers come before what they answer, as a fill writes newest first), in
// several shapes: plain, with an HTML part, with an attachment.
std::string mail(int i) {
  const std::string n = std::to_string(i);
  std::string head = "From: Siuntėjas " + std::to_string(i % 7) + " <s" + std::to_string(i % 7) +
                     "@tarnbell.test>\r\nTo: as@tarnbell.test\r\nCc: kitas" + std::to_string(i % 3) +
                     "@tarnbell.test\r\nSubject: Laiškas " + n + (i % 4 == 0 ? " ąžuolas" : "") + "\r\nMessage-ID: <f" +
                     n + "@tarnbell.test>\r\nMIME-Version: 1.0\r\n";
  if (i % 5 == 0 && i > 5) head += "In-Reply-To: <f" + std::to_string(i - 4) + "@tarnbell.test>\r\n";
  if (i % 5 == 1 && i > 10) head += "References: <f" + std::to_string(i + 3) + "@tarnbell.test>\r\n";
  const std::string text = "Sveiki, tai laiškas " + n + ": sąskaita, ataskaita, susitikimas rytoj.";
  if (i % 6 == 0)
    return head +
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; "
           "charset=utf-8\r\n\r\n" +
           text +
           "\r\n--b\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; "
           "filename=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b--\r\n";
  if (i % 3 == 0)
    return head +
           "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain; "
           "charset=utf-8\r\n\r\n" +
           text + "\r\n--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>" + text + "</p>\r\n--a--\r\n";
  return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text + "\r\n";
}

// Every table a fill writes to, each row keyed by its message id where the
// table keys it by rowid (the two stores need not give the same rowids).
std::map<std::string, Rows> tables(const std::string& path) {
  std::map<std::string, Rows> out;
  out["messages"] = dbtest::raw_query(
      path,
      "SELECT id, thread_id, from_addr, reply_to, to_addr, cc, subject, date, snippet, body_text, body_html, "
      "internal_date, is_unread, labels, message_id_header, refs, summary, attachments, category, snooze_until "
      "FROM messages ORDER BY id");
  out["thread_counts"] = dbtest::raw_query(path, "SELECT thread_id, key, n FROM thread_counts ORDER BY 1, 2");
  out["folder_totals"] = dbtest::raw_query(path, "SELECT key, threads FROM folder_totals ORDER BY 1");
  out["msg_addr"] = dbtest::raw_query(
      path,
      "SELECT a.internal_date, m.id, a.sent, a.from_addr, a.to_addr, a.cc FROM msg_addr a JOIN messages m ON "
      "m.rowid = a.rid ORDER BY 2");
  for (const char* index : {"msg_fts", "msg_sub", "msg_tail"}) {
    out[index] = dbtest::raw_query(
        path, std::string("SELECT term, (SELECT id FROM messages WHERE rowid = doc), col, offset FROM entries_") +
                  index + " ORDER BY 1, 2, 3, 4");
  }
  out["cursors"] = dbtest::raw_query(
      path,
      "SELECT (SELECT below FROM msg_sub_cursor) > max(rowid), (SELECT below FROM msg_tail_cursor) > max(rowid), "
      "(SELECT below FROM msg_addr_cursor) > max(rowid) FROM messages");
  return out;
}

// The per-thread counts as the rows give them, read without any index and
// without the counts' own tables.
Rows recounted(const std::string& path) {
  const std::pair<const char*, const char*> keys[] = {
      {"inbox", "is_unread = 1 AND instr(',' || labels || ',', ',INBOX,') > 0 AND snooze_until = 0"},
      {"starred", "is_unread = 1 AND instr(',' || labels || ',', ',STARRED,') > 0"},
      {"drafts", "instr(',' || labels || ',', ',DRAFT,') > 0 AND instr(',' || labels || ',', ',TRASH,') = 0"},
      {"snoozed", "snooze_until > 0"},
      {"unread_live", "is_unread = 1 AND instr(',' || labels || ',', ',TRASH,') = 0"},
  };
  std::map<std::pair<std::string, std::string>, long> n;
  for (const auto& [key, where] : keys)
    for (const auto& r :
         dbtest::raw_query(path, std::string("SELECT thread_id, COUNT(*) FROM messages NOT INDEXED WHERE ") + where +
                                     " GROUP BY thread_id"))
      n[{r[0], key}] = std::stol(r[1]);
  for (const auto& r :
       dbtest::raw_query(path, "SELECT thread_id, labels FROM messages NOT INDEXED WHERE is_unread = 1"))
    for (const auto& l : db::split_labels(r[1]))
      if (l.rfind("Label_", 0) == 0) ++n[{r[0], "label:" + l}];
  Rows out;
  for (const auto& [k, v] : n) out.push_back({k.first, k.second, std::to_string(v)});
  return out;
}

// Makes the walks of the indexes that the tables above read, in the file
// itself (a raw connection's own would go with it).
void open_index_walks(const std::string& path) {
  for (const char* index : {"msg_fts", "msg_sub", "msg_tail"})
    dbtest::raw_exec(path, std::string("CREATE VIRTUAL TABLE IF NOT EXISTS entries_") + index + " USING fts5vocab('" +
                               index + "', 'instance')");
}

class FillStorePeers : public imap_test::MailboxPeersTest {
 protected:
  static constexpr int kMessages = 90;
  static constexpr std::uint32_t kSynced = 10;  // the newest ones, kept by the first sync

  // The store synchronised, then all but the newest kSynced messages taken
  // out again, as a store whose first sync kept only the newest.
  void synced_with_older_missing(imap_test::Store& s, KeptSession& k, std::uint32_t validity) {
    ASSERT_TRUE(sync(k, conn, s.db).ok());
    for (std::uint32_t u = 1; u <= kMessages - kSynced; ++u)
      ASSERT_TRUE(s.db->delete_message(make_id("inbox", validity, u)).ok());
    ASSERT_TRUE(s.db->drop_paging_marks().ok());
  }
};

TEST_F(FillStorePeers, AFillLeavesWhatWritingMessageByMessageLeaves) {
  for (int i = 1; i <= kMessages; ++i) ASSERT_NO_FATAL_FAILURE(put(mail(i)));
  {
    auto o = imap_test::other(conn);
    ASSERT_TRUE(o.select("INBOX").ok());
    auto every = [](int step) {
      std::string set;
      for (int u = step; u <= kMessages; u += step) set += (set.empty() ? "" : ",") + std::to_string(u);
      return set;
    };
    ASSERT_TRUE(o.uid_store(every(3), "+FLAGS", {"\\Seen"}).ok());
    ASSERT_TRUE(o.uid_store(every(7), "+FLAGS", {"\\Flagged"}).ok());
    ASSERT_TRUE(o.uid_store("11,23", "+FLAGS", {"\\Draft"}).ok());
    logout(o);
  }
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  const auto v = State::load(*store.db).folders.at("inbox").validity;

  // The fill's way: pages of 10, the pages after the first read ahead and
  // written in large transactions.
  ASSERT_NO_FATAL_FAILURE(synced_with_older_missing(store, kept, v));
  std::uint64_t filled = 0;
  for (int calls = 0; calls < 20; ++calls) {
    auto n = fill_folder(kept, conn, store.db, "inbox", 10);
    ASSERT_TRUE(n.ok()) << n.error();
    if (*n == 0) break;
    filled += *n;
  }
  ASSERT_EQ(filled, kMessages - kSynced);

  // Message by message: each fetched and written in a transaction of its
  // own, in the order the fill wrote them.
  imap_test::Store one;
  KeptSession kept_one;
  ASSERT_NO_FATAL_FAILURE(synced_with_older_missing(one, kept_one, v));
  const std::string path = (store.dir.path() / "store.sqlite3").string();
  const std::string one_path = (one.dir.path() / "store.sqlite3").string();
  {
    auto s = connect(conn);
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_TRUE(s->select("INBOX").ok());
    for (const auto& r : dbtest::raw_query(path, "SELECT id FROM messages ORDER BY rowid")) {
      auto id = parse_id(r[0]);
      ASSERT_TRUE(id);
      if (id->uid > kMessages - kSynced) continue;
      auto got = fetch_into(*s, *one.db, "inbox", v, {id->uid});
      ASSERT_TRUE(got.ok()) << got.error();
      ASSERT_EQ(got->size(), 1u);
    }
    logout(*s);
  }
  for (auto* s : {&store, &one}) ASSERT_TRUE(dbtest::index_every_substring(*s->db));
  for (const auto& p : {path, one_path}) ASSERT_NO_FATAL_FAILURE(open_index_walks(p));

  const auto filled_tables = tables(path);
  const auto one_tables = tables(one_path);
  for (const auto& [name, rows] : one_tables) {
    EXPECT_FALSE(rows.empty()) << name;
    EXPECT_EQ(filled_tables.at(name), rows) << name;
  }
  EXPECT_EQ(filled_tables.at("cursors"), (Rows{{"1", "1", "1"}}));
  EXPECT_EQ(store.db->folder_counts(), one.db->folder_counts());
  EXPECT_TRUE(dbtest::index_matches_rows(path));
  EXPECT_TRUE(dbtest::addresses_match_rows(path));

  // The same changes to both afterwards: the counts follow the rows.
  auto thread_of = [&](std::uint32_t uid) {
    auto m = store.db->get(make_id("inbox", v, uid));
    return m.ok() && m->has_value() ? (*m)->thread_id : std::string();
  };
  const std::string answered = thread_of(50), snoozed = thread_of(41), labelled = thread_of(33);
  ASSERT_FALSE(answered.empty());
  for (auto* s : {&store, &one}) {
    db::Db& db = *s->db;
    ASSERT_TRUE(db.delete_message(make_id("inbox", v, 75)).ok());
    ASSERT_TRUE(db.set_labels(make_id("inbox", v, 70), {"INBOX"}).ok());
    ASSERT_TRUE(db.set_labels(make_id("inbox", v, 66), {"INBOX", "UNREAD", "STARRED"}).ok());
    ASSERT_TRUE(db.modify_thread_labels(answered, {"TRASH"}, {"INBOX"}).ok());
    ASSERT_TRUE(db.set_snooze(snoozed, 4102444800000).ok());
    ASSERT_TRUE(db.modify_thread_labels(labelled, {"Label_3", "UNREAD"}, {}).ok());
    ASSERT_TRUE(db.set_labels(make_id("inbox", v, 11), {"INBOX", "TRASH", "DRAFT"}).ok());
  }
  EXPECT_EQ(tables(path).at("thread_counts"), recounted(path));
  EXPECT_EQ(tables(path), tables(one_path));
  EXPECT_EQ(store.db->folder_counts(), one.db->folder_counts());
  auto counts = store.db->folder_counts();
  EXPECT_GT(counts["label:Label_3"], 0);
  EXPECT_GT(counts["snoozed"], 0);
}

}  // namespace
