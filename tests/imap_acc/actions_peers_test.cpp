// Thread actions, search, attachments and the Sent copy against the real
// Dovecot of the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "imap_acc/actions.h"
#include "imap_acc/ids.h"
#include "imap_acc/search.h"
#include "imap_acc/sent_copy.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"
#include "imap_acc/imap_test_util.h"
#include "support/mail_peers.h"

using namespace imap_acc;
using imap_test::fixture;
using imap_test::message;

namespace {

class ActionPeers : public imap_test::MailboxPeersTest {
 protected:
  void synced() {
    auto r = sync(kept, conn, store.db);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  // The thread's rows as "id labels".
  std::vector<std::string> rows(const std::string& thread) {
    std::vector<std::string> out;
    auto t = store.db->thread(thread);
    if (t.ok())
      for (auto& m : *t) out.push_back(m.id + " " + m.labels);
    return out;
  }
  std::string thread_of(const std::string& subject) {
    return "t" + util::short_hash("<" + subject + "@tarnbell.test>");
  }
  // Flags of every message of a server folder, as another client sees them.
  std::vector<std::vector<std::string>> server_flags(const std::string& folder) {
    auto o = imap_test::other(conn);
    std::vector<std::vector<std::string>> out;
    if (!o.examine(folder).ok()) return out;
    auto f = o.uid_fetch("1:*", "(UID FLAGS)");
    if (f.ok())
      for (auto& item : *f)
        if (item.flags) {
          auto flags = *item.flags;
          flags.erase(std::remove(flags.begin(), flags.end(), "\\Recent"), flags.end());
          std::sort(flags.begin(), flags.end());
          out.push_back(flags);
        }
    return out;
  }
  std::uint32_t validity(const std::string& role) { return State::load(*store.db).folders[role].validity; }
};

TEST_F(ActionPeers, FlagActions) {
  ASSERT_NO_FATAL_FAILURE(put(message("root")));
  ASSERT_NO_FATAL_FAILURE(put(message("reply", "Ats.", "In-Reply-To: <root@tarnbell.test>\r\n")));
  ASSERT_NO_FATAL_FAILURE(synced());
  const auto t = thread_of("root");
  const auto v = std::to_string(validity("inbox"));
  ASSERT_EQ(rows(t).size(), 2u);

  ASSERT_TRUE(action(kept, conn, store.db, t, "read", false).ok());
  EXPECT_EQ(rows(t), (std::vector<std::string>{"i:inbox:" + v + ":1 INBOX", "i:inbox:" + v + ":2 INBOX"}));
  EXPECT_EQ(server_flags("INBOX"), (std::vector<std::vector<std::string>>{{"\\Seen"}, {"\\Seen"}}));

  // unread and star touch the newest message only
  ASSERT_TRUE(action(kept, conn, store.db, t, "unread", false).ok());
  ASSERT_TRUE(action(kept, conn, store.db, t, "star", false).ok());
  EXPECT_EQ(rows(t),
            (std::vector<std::string>{"i:inbox:" + v + ":1 INBOX", "i:inbox:" + v + ":2 INBOX,UNREAD,STARRED"}));
  EXPECT_EQ(server_flags("INBOX"), (std::vector<std::vector<std::string>>{{"\\Seen"}, {"\\Flagged"}}));

  ASSERT_TRUE(action(kept, conn, store.db, t, "unstar", false).ok());
  EXPECT_EQ(server_flags("INBOX"), (std::vector<std::vector<std::string>>{{"\\Seen"}, {}}));

  auto unknown = action(kept, conn, store.db, t, "done", false);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Nežinomas veiksmas: done");

  // A sync afterwards sees nothing to mirror.
  auto r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->changed, 0u);
}

TEST_F(ActionPeers, MovesAndUndoRightAfterArchive) {
  ASSERT_NO_FATAL_FAILURE(put(message("keep")));
  ASSERT_NO_FATAL_FAILURE(synced());
  const auto t = thread_of("keep");
  const auto va = std::to_string(validity("archive"));
  const auto vt = std::to_string(validity("trash"));
  const auto vi = std::to_string(validity("inbox"));

  ASSERT_TRUE(action(kept, conn, store.db, t, "archive", false).ok());
  // The server told where the message went: the row has its final id at once.
  EXPECT_EQ(rows(t), std::vector<std::string>{"i:archive:" + va + ":1 UNREAD"});
  EXPECT_TRUE(server_flags("INBOX").empty());
  EXPECT_EQ(server_flags("Archive").size(), 1u);

  // Undo at once: back to the inbox.
  ASSERT_TRUE(action(kept, conn, store.db, t, "inbox", false).ok());
  EXPECT_EQ(rows(t), std::vector<std::string>{"i:inbox:" + vi + ":2 UNREAD,INBOX"});
  EXPECT_TRUE(server_flags("Archive").empty());

  ASSERT_TRUE(action(kept, conn, store.db, t, "trash", false).ok());
  EXPECT_EQ(rows(t), std::vector<std::string>{"i:trash:" + vt + ":1 UNREAD,TRASH"});
  ASSERT_TRUE(action(kept, conn, store.db, t, "untrash", true).ok());
  EXPECT_EQ(rows(t), std::vector<std::string>{"i:inbox:" + vi + ":3 UNREAD,INBOX"});
  EXPECT_EQ(server_flags("INBOX"), (std::vector<std::vector<std::string>>{{}}));
  EXPECT_TRUE(server_flags("Trash").empty());

  // The next sync stores the same row again, in its own label order.
  auto r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(rows(t), std::vector<std::string>{"i:inbox:" + vi + ":3 INBOX,UNREAD"});
}

TEST_F(ActionPeers, MoveIntoAFolderNotYetSynchronisedStaysPending) {
  ASSERT_NO_FATAL_FAILURE(put(message("pend")));
  ASSERT_NO_FATAL_FAILURE(synced());
  State st = State::load(*store.db);
  st.folders.erase("archive");  // as if the Archive folder had just appeared
  ASSERT_TRUE(State::save(st, *store.db).ok());
  const auto t = thread_of("pend");
  const auto vi = std::to_string(validity("inbox"));

  ASSERT_TRUE(action(kept, conn, store.db, t, "archive", false).ok());
  EXPECT_EQ(rows(t), std::vector<std::string>{"p:archive:i:inbox:" + vi + ":1 UNREAD"});
  ASSERT_TRUE(store.db->set_summary("p:archive:i:inbox:" + vi + ":1", "Santrauka").ok());

  // The next sync fetches it from Archive and the pending row takes its id.
  ASSERT_NO_FATAL_FAILURE(synced());
  auto t_rows = rows(t);
  ASSERT_EQ(t_rows.size(), 1u);
  EXPECT_EQ(t_rows[0].rfind("i:archive:", 0), 0u) << t_rows[0];
  auto m = store.db->get(t_rows[0].substr(0, t_rows[0].find(' ')));
  ASSERT_TRUE(m.ok() && m->has_value());
  EXPECT_EQ((*m)->summary, std::optional<std::string>("Santrauka"));
}

// An undo while the moved messages are still pending (no generation of the
// target folder known yet): they are found there by their Message-ID and
// moved back; one that is no longer there makes the undo fail, never
// answer success for a move that did not happen.
TEST_F(ActionPeers, UndoOfAPendingMoveFindsTheMessagesByMessageId) {
  ASSERT_NO_FATAL_FAILURE(put(message("grizta")));
  ASSERT_NO_FATAL_FAILURE(put(message("grizta-ats", "Ats.", "In-Reply-To: <grizta@tarnbell.test>\r\n")));
  ASSERT_NO_FATAL_FAILURE(put(message("dingsta")));
  ASSERT_NO_FATAL_FAILURE(synced());
  State st = State::load(*store.db);
  st.folders.erase("archive");
  ASSERT_TRUE(State::save(st, *store.db).ok());

  const auto back = thread_of("grizta");
  ASSERT_TRUE(action(kept, conn, store.db, back, "archive", false).ok());
  ASSERT_EQ(rows(back).size(), 2u);
  EXPECT_EQ(rows(back)[0].rfind("p:archive:", 0), 0u);
  auto undone = action(kept, conn, store.db, back, "inbox", false);
  ASSERT_TRUE(undone.ok()) << undone.error();
  EXPECT_EQ(server_flags("Archive").size(), 0u);
  EXPECT_EQ(server_flags("INBOX").size(), 3u);
  for (const auto& row : rows(back)) EXPECT_EQ(row.rfind("i:inbox:", 0), 0u) << row;  // by COPYUID

  // Archived, then deleted from Archive by another client before the undo.
  const auto gone = thread_of("dingsta");
  ASSERT_TRUE(action(kept, conn, store.db, gone, "archive", false).ok());
  auto o = imap_test::other(conn);
  ASSERT_TRUE(o.select("Archive").ok());
  ASSERT_TRUE(o.uid_store("1:*", "+FLAGS.SILENT", {"\\Deleted"}).ok());
  ASSERT_TRUE(o.expunge().ok());
  auto failed = action(kept, conn, store.db, gone, "inbox", false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "Neperkelta: aplanke „Archyvas“ serveryje nerasta perkeltinų laiškų (1). Sinchronizuokite ir bandykite "
            "dar kartą.");
}

TEST_F(ActionPeers, DeleteMessageForGood) {
  ASSERT_NO_FATAL_FAILURE(put(message("gone")));
  ASSERT_NO_FATAL_FAILURE(put(message("stays")));
  ASSERT_NO_FATAL_FAILURE(synced());
  const auto v = validity("inbox");
  EXPECT_TRUE(delete_message(kept, conn, store.db, "p:trash:i:inbox:1:1").ok());
  ASSERT_TRUE(delete_message(kept, conn, store.db, make_id("inbox", v, 1)).ok());
  EXPECT_EQ(server_flags("INBOX").size(), 1u);
  // a generation that is no more: nothing is deleted, no error
  ASSERT_TRUE(delete_message(kept, conn, store.db, make_id("inbox", v + 1, 2)).ok());
  EXPECT_EQ(server_flags("INBOX").size(), 1u);
  auto missing = delete_message(kept, conn, store.db, make_id("junkless", v, 2));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Nerastas aplankas");
}

TEST_F(ActionPeers, SearchFindsALithuanianWordAndFetchesWhatIsMissing) {
  ASSERT_NO_FATAL_FAILURE(put(message("medis", "Kieme auga šermukšnis ir ąžuolas.")));
  ASSERT_NO_FATAL_FAILURE(put(message("kitas", "Nieko panašaus.")));
  ASSERT_NO_FATAL_FAILURE(synced());
  ASSERT_NO_FATAL_FAILURE(put(message("naujas", "Dar vienas šermukšnis.")));  // not stored yet

  auto hits = search(kept, conn, store.db, "šermukšnis");
  ASSERT_TRUE(hits.ok()) << hits.error();
  EXPECT_EQ(*hits, (std::vector<std::string>{thread_of("naujas"), thread_of("medis")}));
  EXPECT_TRUE(store.db->exists(make_id("inbox", validity("inbox"), 3)));

  // TEXT covers the headers too: the Received header of an LMTP delivery
  // carries an id in base64 of the delivering process's pid and the time, in
  // which a short ASCII word can turn up ("auga" does for some pids); a space
  // never does.
  auto quoted = search(kept, conn, store.db, "\"Kieme auga\\");
  ASSERT_TRUE(quoted.ok()) << quoted.error();
  EXPECT_EQ(*quoted, std::vector<std::string>{thread_of("medis")});
  EXPECT_EQ(clean_query("a\"b\\c\x01\xc2\x85z š"), "abcz š");
}

TEST_F(ActionPeers, AttachmentsByPosition) {
  ASSERT_NO_FATAL_FAILURE(put(fixture("attached_messages.eml")));
  ASSERT_NO_FATAL_FAILURE(synced());
  const auto id = make_id("inbox", validity("inbox"), 1);
  auto m = store.db->get(id);
  ASSERT_TRUE(m.ok() && m->has_value());
  ASSERT_EQ((*m)->attachments.size(), 3u);  // the unnamed attached message under a name of its own
  EXPECT_EQ((*m)->attachments[0].attachment_id, "0");
  EXPECT_EQ((*m)->attachments[0].filename, "laiskas.eml");
  EXPECT_EQ((*m)->attachments[0].mime_type, "message/rfc822");
  EXPECT_EQ((*m)->attachments[1].attachment_id, "1");
  EXPECT_EQ((*m)->attachments[1].filename, "persiustas.eml");
  EXPECT_EQ((*m)->attachments[2].attachment_id, "2");
  EXPECT_EQ((*m)->attachments[2].filename, "priedas.pdf");
  EXPECT_EQ((*m)->attachments[2].size, 9);

  auto pdf = attachment(kept, conn, store.db, id, (*m)->attachments[2].attachment_id);
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  EXPECT_EQ(*pdf, "%PDF-1.4\n");
  auto inner = attachment(kept, conn, store.db, id, "+1");
  ASSERT_TRUE(inner.ok()) << inner.error();
  EXPECT_NE(inner->find("Subject: Vidinis"), std::string::npos);

  struct Case {
    std::string msg, att, want;
  } cases[] = {
      {id, "x", "Neteisingas priedo ID"},
      {id, "-1", "Neteisingas priedo ID"},
      {id, "3", "Priedas nerastas"},
      {"p:archive:" + id, "0", "Laiškas dar perkeliamas – pabandyk po sinchronizacijos"},
      {make_id("inbox", validity("inbox") + 1, 1), "0", "Aplankas pasikeitė – sinchronizuok iš naujo"},
      {make_id("inbox", validity("inbox"), 99), "0", "Laiškas nerastas serveryje"},
      {make_id("nowhere", 1, 1), "0", "Nerastas aplankas"},
  };
  for (const auto& c : cases) {
    auto r = attachment(kept, conn, store.db, c.msg, c.att);
    ASSERT_FALSE(r.ok()) << c.msg << " " << c.att;
    EXPECT_EQ(r.error(), c.want) << c.msg << " " << c.att;
  }
  // Still unread on the server.
  EXPECT_EQ(server_flags("INBOX"), (std::vector<std::vector<std::string>>{{}}));
}

TEST_F(ActionPeers, SentCopyIsFiledSeen) {
  ASSERT_NO_FATAL_FAILURE(synced());
  ASSERT_TRUE(file_sent_copy(kept, conn, store.db, message("issiusta")).ok());
  EXPECT_EQ(server_flags("Sent"), (std::vector<std::vector<std::string>>{{"\\Seen"}}));
  // Filed again after an interrupted send, the copy already there is kept alone.
  ASSERT_TRUE(file_sent_copy(kept, conn, store.db, message("issiusta"), "<issiusta@tarnbell.test>").ok());
  EXPECT_EQ(server_flags("Sent").size(), 1u);
  auto r = sync(kept, conn, store.db);
  ASSERT_TRUE(r.ok());
  auto m = store.db->get(make_id("sent", validity("sent"), 1));
  ASSERT_TRUE(m.ok() && m->has_value());
  EXPECT_EQ((*m)->labels, "SENT");

  accounts::Conn hosted = conn;
  hosted.smtp_host = "smtp.Office365.com";
  ASSERT_TRUE(file_sent_copy(kept, hosted, store.db, message("ne")).ok());
  EXPECT_EQ(server_flags("Sent").size(), 1u);
  EXPECT_TRUE(smtp_keeps_sent_copy("SMTP.GMAIL.COM"));
  EXPECT_FALSE(smtp_keeps_sent_copy("mail.imone.lt"));
}

TEST_F(ActionPeers, SentOverImplicitTlsAndStartTlsArrivesWithItsCopyInSent) {
  ASSERT_NO_FATAL_FAILURE(synced());
  size_t n = 0;
  for (uint16_t port : {uint16_t(465), uint16_t(587)}) {
    SCOPED_TRACE(port);
    accounts::Conn c = conn;
    c.smtp_port = port;
    std::string subject = "Siunta per " + std::to_string(port);
    std::string raw = "From: " + user.email + "\r\nTo: " + user.email + "\r\nSubject: " + subject +
                      "\r\nMessage-ID: <send" + std::to_string(port) + "@tarnbell.test>\r\n\r\nSveiki.\r\n";
    auto s = send(kept, c, store.db, raw, "Aš <" + user.email + ">", "");
    ASSERT_TRUE(s.ok()) << s.error();
    ++n;
    EXPECT_EQ(server_flags("Sent").size(), n);
    // delivery through the queue takes a moment
    bool arrived = false;
    for (int i = 0; i < 100 && !arrived; ++i) {
      arrived = server_flags("INBOX").size() == n;
      if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(arrived);
  }
  auto bad = send(kept, conn, store.db, "Subject: x\r\n\r\nx\r\n", "be-eta", "");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(server_flags("Sent").size(), n);  // nothing filed after a failed send
}

TEST_F(ActionPeers, FailedCreateUsesTheFolderThatExistsAndStateIsMerged) {
  ASSERT_NO_FATAL_FAILURE(put(message("be")));
  ASSERT_NO_FATAL_FAILURE(synced());
  // The state lost its archive folder (another client made it meanwhile):
  // CREATE "Archive" fails as it exists, and the folder is used.
  State st = State::load(*store.db);
  st.names.erase("archive");
  st.folders.erase("archive");
  ASSERT_TRUE(State::save(st, *store.db).ok());

  ASSERT_TRUE(action(kept, conn, store.db, thread_of("be"), "archive", false).ok());
  st = State::load(*store.db);
  EXPECT_EQ(st.names["archive"], "Archive");
  EXPECT_TRUE(st.folders.count("inbox"));  // the sync's positions survived the action's save
  EXPECT_EQ(server_flags("Archive").size(), 1u);

  auto next = sync(kept, conn, store.db);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(next->full);  // the folder now mapped starts afresh
  EXPECT_TRUE(store.db->exists(make_id("archive", validity("archive"), 1)));
  EXPECT_EQ(rows(thread_of("be")).size(), 1u);
}

}  // namespace
