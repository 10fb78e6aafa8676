// The mail commands of an IMAP mailbox through the dispatcher, against the
// real Dovecot and Postfix of the tests.
#include <cstdlib>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "mime/base64.h"
#include "mime/text_html.h"
#include "imap_acc/ids.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/session.h"
#include "imap_acc/sync.h"
#include "outgoing_case.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"
#include "support/mail_peers.h"

namespace {

using app::Json;

std::string message(const std::string& subject, const std::string& body = "Sveiki.",
                    const std::string& extra = "") {
  return "From: Jonas Jonaitis <jonas@tarnbell.test>\r\nTo: x@tarnbell.test\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + subject + "@tarnbell.test>\r\n" + extra +
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

// The letter "priedas": `body` and the attachment a.bin, "dvejetainis turinys".
std::string with_attachment(const std::string& body) {
  return "From: jonas@tarnbell.test\r\nTo: x@tarnbell.test\r\nSubject: priedas\r\nMessage-ID: <priedas@tarnbell.test>\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n" +
         body +
         "\r\n--B\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
         "Content-Disposition: attachment; filename=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         mime::b64_encode("dvejetainis turinys") + "\r\n--B--\r\n";
}

class MailImapPeers : public testing_support::PeersTest {
 protected:
  imap_acc::KeptSession kept;  // the test's own syncs', apart from the mailbox's
  void SetUp() override {
    PeersTest::SetUp();
    user = peers().new_user();
    conn = peers().conn(user);
    account = app.add_imap(user.email, "Ona");
    ASSERT_TRUE(app.state().write_accounts([&](accounts::Store& s) {
      for (auto& e : s.accounts)
        if (e.id == account.id)
          e.imap = accounts::ImapConfig{conn.imap_host, conn.imap_port, conn.smtp_host, conn.smtp_port, conn.username};
      return s.save(app.dir());
    }).ok());
    ASSERT_TRUE(secrets::set(account.secret_key(), user.password).ok());
    ASSERT_TRUE(app::activate(app.state(), account.id).ok());
  }
  void deliver(const std::string& raw) { ASSERT_TRUE(peers().deliver(user.email, raw).ok()); }
  void synced() {
    auto r = imap_acc::sync(kept, conn, app.state().db());
    ASSERT_TRUE(r.ok()) << r.error();
  }
  std::string thread_of(const std::string& subject) {
    return "t" + util::short_hash("<" + subject + "@tarnbell.test>");
  }
  std::vector<std::string> labels(const std::string& thread) {
    std::vector<std::string> out;
    auto rows = app.state().db()->thread(thread).value();
    for (const auto& m : rows) out.push_back(m.labels);
    return out;
  }
  testing_support::Answer call(const std::string& name, const Json& args = Json::object()) {
    return app.call(name, args);
  }

  testing_support::AppFixture app;
  testing_support::PeerUser user;
  accounts::Conn conn;
  accounts::Account account;
};

TEST_F(MailImapPeers, ListOpenActUndoAndSearch) {
  ASSERT_NO_FATAL_FAILURE(deliver(message("pirmas", "Apie zuikius.")));
  ASSERT_NO_FATAL_FAILURE(deliver(message("antras", "Ats.", "In-Reply-To: <pirmas@tarnbell.test>\r\n")));
  ASSERT_NO_FATAL_FAILURE(deliver(message("kitas", "Apie vilkus.")));
  ASSERT_NO_FATAL_FAILURE(synced());
  const std::string t = thread_of("pirmas");

  auto list = call("list_messages", {{"folder", "inbox"}, {"search", ""}, {"before", nullptr}});
  ASSERT_TRUE(list.ok) << list.error;
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_TRUE(list.value[0]["is_unread"].get<bool>());

  auto peek = call("open_thread", {{"threadId", t}, {"markRead", false}});
  ASSERT_TRUE(peek.ok) << peek.error;
  ASSERT_EQ(peek.value.size(), 2u);
  EXPECT_TRUE(peek.value[0]["is_unread"].get<bool>());
  auto opened = call("open_thread", {{"threadId", t}});
  ASSERT_TRUE(opened.ok) << opened.error;
  for (const auto& m : opened.value) EXPECT_FALSE(m["is_unread"].get<bool>());

  // Star and unread go on the newest message only.
  ASSERT_TRUE(call("thread_action", {{"threadId", t}, {"action", "star"}}).ok);
  ASSERT_TRUE(call("thread_action", {{"threadId", t}, {"action", "unread"}}).ok);
  auto l = labels(t);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].find("STARRED"), std::string::npos);
  EXPECT_NE(l[1].find("STARRED"), std::string::npos);
  EXPECT_EQ(l[0].find("UNREAD"), std::string::npos);
  EXPECT_NE(l[1].find("UNREAD"), std::string::npos);

  // Archive, and undo right after it.
  auto archived = call("thread_action", {{"threadId", t}, {"action", "archive"}});
  ASSERT_TRUE(archived.ok) << archived.error;
  auto inbox = call("list_messages", {{"folder", "inbox"}, {"search", ""}, {"before", nullptr}});
  ASSERT_EQ(inbox.value.size(), 1u);
  auto undone = call("thread_action", {{"threadId", t}, {"action", "inbox"}});
  ASSERT_TRUE(undone.ok) << undone.error;
  inbox = call("list_messages", {{"folder", "inbox"}, {"search", ""}, {"before", nullptr}});
  EXPECT_EQ(inbox.value.size(), 2u);

  auto spam = call("thread_action", {{"threadId", t}, {"action", "spam"}});
  EXPECT_EQ(spam.error, "Nežinomas veiksmas: spam");

  auto found = call("search_remote", {{"query", "vilkus"}});
  ASSERT_TRUE(found.ok) << found.error;
  ASSERT_EQ(found.value.size(), 1u);
  EXPECT_EQ(found.value[0]["thread_id"], thread_of("kitas"));

  auto done = call("thread_action", {{"threadId", thread_of("kitas")}, {"action", "done"}});
  ASSERT_TRUE(done.ok) << done.error;
  auto row = app.state().db()->thread(thread_of("kitas")).value();
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].category.value_or(""), "info");
  EXPECT_EQ(row[0].labels.find("INBOX"), std::string::npos);
}

// A plain-text mail is stored and opened as text; an HTML copy that an
// earlier version stored beside it is not handed to the reader, while the
// sender's own HTML is.
TEST_F(MailImapPeers, PlainTextIsOpenedAsTextAlsoFromAnOlderStore) {
  const std::string text = "Gerai.\r\n\r\n2026-05-04 10:00, Ona <ona@tarnbell.test> rašė:\r\n> ar tinka?\r\n";
  ASSERT_NO_FATAL_FAILURE(deliver(message("paprastas", text)));
  ASSERT_NO_FATAL_FAILURE(deliver(message("senas", "Kitas laiškas, www.tarnbell.test")));
  ASSERT_NO_FATAL_FAILURE(synced());
  auto db = app.state().db();
  auto fresh = db->thread(thread_of("paprastas")).value();
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].body_html, "");
  EXPECT_NE(fresh[0].body_text.find("> ar tinka?"), std::string::npos);

  // the rows as an earlier version wrote them: one with the generated copy,
  // one with HTML of the sender's own
  auto older = db->thread(thread_of("senas")).value().at(0);
  older.body_html = mime::text_to_html(older.body_text);
  ASSERT_TRUE(db->upsert(older).ok());
  auto own = fresh[0];
  own.body_html = "<p>Gerai.</p>";
  ASSERT_TRUE(db->upsert(own).ok());

  auto opened = call("open_thread", {{"threadId", thread_of("senas")}});
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.value.at(0)["body_html"], "");
  EXPECT_EQ(opened.value.at(0)["body_text"], older.body_text);
  EXPECT_EQ(db->get(older.id).value()->body_html, older.body_html);  // the row itself is not rewritten
  auto kept = call("open_thread", {{"threadId", thread_of("paprastas")}, {"markRead", false}});
  ASSERT_TRUE(kept.ok) << kept.error;
  EXPECT_EQ(kept.value.at(0)["body_html"], "<p>Gerai.</p>");
}

// Dovecot's count of logins by `email` so far.
size_t logins_of(const std::string& peers_dir, const std::string& email) {
  std::ifstream log(peers_dir + "/dovecot/dovecot.log");
  const std::string mark = "Login: user=<" + email + ">";
  size_t n = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find(mark) != std::string::npos) ++n;
  return n;
}

TEST_F(MailImapPeers, ActionsOverManyThreadsLogInOnce) {
  constexpr int kThreads = 500;
  for (int i = 0; i < kThreads; ++i) ASSERT_NO_FATAL_FAILURE(deliver(message("gija" + std::to_string(i))));
  ASSERT_NO_FATAL_FAILURE(synced());
  // The first sync stores the newest only: the rest come by fill, whose
  // kept session is closed here so that the actions log in on their own.
  {
    imap_acc::KeptSession kept;
    for (;;) {
      auto n = imap_acc::fill_folder(kept, conn, app.state().db(), "inbox", 200);
      ASSERT_TRUE(n.ok()) << n.error();
      if (*n == 0) break;
    }
  }
  ASSERT_EQ(labels(thread_of("gija0")).size(), 1u);
  // Every kind of action, "done" (read, then archived) among them, and a
  // thread taken out of the inbox and back.
  const std::vector<std::string> words = {"read", "star", "unread", "unstar", "archive",
                                          "trash", "untrash", "done", "archive", "inbox"};
  // The log line of a login may follow its OK by a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t before = logins_of(peers().dir, user.email);
  for (int i = 0; i < kThreads; ++i) {
    const std::string thread = thread_of("gija" + std::to_string(i));
    const auto& word = words[i % words.size()];
    auto a = call("thread_action", {{"threadId", thread}, {"action", word}});
    ASSERT_TRUE(a.ok) << word << ": " << a.error;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(logins_of(peers().dir, user.email) - before, 1u);

  // Of each ten, archive, trash, done and the second archive leave the inbox.
  int in_inbox = 0;
  for (int i = 0; i < kThreads; ++i)
    for (const auto& l : labels(thread_of("gija" + std::to_string(i))))
      if (l.find("INBOX") != std::string::npos) ++in_inbox;
  EXPECT_EQ(in_inbox, kThreads / 10 * 6);
  auto done = app.state().db()->thread(thread_of("gija7")).value();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].category.value_or(""), "info");
  EXPECT_EQ(done[0].labels.find("INBOX"), std::string::npos);
  EXPECT_EQ(done[0].labels.find("UNREAD"), std::string::npos);
}

TEST_F(MailImapPeers, AttachmentByPositionAndDrafts) {
  ASSERT_NO_FATAL_FAILURE(deliver(with_attachment("Žiūrėk.")));
  ASSERT_NO_FATAL_FAILURE(synced());
  auto thread = app.state().db()->thread(thread_of("priedas")).value();
  ASSERT_EQ(thread.size(), 1u);
  ASSERT_EQ(thread[0].attachments.size(), 1u);
  auto data = call("attachment_data",
                   {{"messageId", thread[0].id}, {"attachmentId", thread[0].attachments[0].attachment_id}});
  ASSERT_TRUE(data.ok) << data.error;
  EXPECT_EQ(mime::b64_decode_padded(data.value.get<std::string>()), "dvejetainis turinys");

  // Drafts of an IMAP mailbox: no Gmail, stored drafts removed from server and store.
  auto id = call("draft_id", {{"messageId", thread[0].id}});
  EXPECT_EQ(id.value, nullptr);
  auto none = call("discard_thread_drafts", {{"threadId", thread_of("priedas")}});
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.value, "vietinių: 0");
}

// The bodies and flags of the server's Drafts folder, in UID order.
std::vector<std::pair<std::string, std::vector<std::string>>> server_drafts(const accounts::Conn& conn) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  auto s = imap_acc::connect(conn);
  if (!s.ok()) return out;
  auto box = s->select("Drafts");
  if (box.ok() && box->exists > 0) {
    auto f = s->uid_fetch("1:*", "(UID FLAGS BODY.PEEK[])");
    if (f.ok())
      for (auto& m : *f) out.emplace_back(m.body.value_or(""), m.flags.value_or(std::vector<std::string>{}));
  }
  imap_acc::logout(*s);
  return out;
}

// A saved draft is true: it is in the server's Drafts folder (so other
// clients see it) and in the store's drafts, one copy however often it is
// saved, and it goes when the message is sent or the draft deleted.
TEST_F(MailImapPeers, DraftsAreKeptInTheServersDraftsFolder) {
  Json input = {{"to", "petras@tarnbell.test"}, {"cc", ""}, {"subject", "Pirmas variantas"}, {"body", "Tekstas."}};
  auto first = call("save_draft", {{"input", input}});
  ASSERT_TRUE(first.ok) << first.error;
  const std::string id1 = first.value.get<std::string>();
  EXPECT_EQ(id1.rfind("i:drafts:", 0), 0u) << id1;
  auto on_server = server_drafts(conn);
  ASSERT_EQ(on_server.size(), 1u);
  EXPECT_NE(on_server[0].first.find("Subject: Pirmas variantas"), std::string::npos);
  EXPECT_NE(std::find(on_server[0].second.begin(), on_server[0].second.end(), "\\Draft"), on_server[0].second.end());
  auto listed = call("list_messages", {{"folder", "drafts"}, {"search", ""}});
  ASSERT_TRUE(listed.ok) << listed.error;
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(call("draft_id", {{"messageId", id1}}).value, id1);

  input["subject"] = "Antras variantas";
  input["draft_id"] = id1;
  auto second = call("save_draft", {{"input", input}});
  ASSERT_TRUE(second.ok) << second.error;
  const std::string id2 = second.value.get<std::string>();
  EXPECT_NE(id2, id1);
  on_server = server_drafts(conn);
  ASSERT_EQ(on_server.size(), 1u);
  EXPECT_NE(on_server[0].first.find("Subject: Antras variantas"), std::string::npos);
  EXPECT_FALSE(app.state().db()->exists(id1));
  EXPECT_TRUE(app.state().db()->exists(id2));

  // Sending removes it; so does deleting a draft of a message sent later.
  input["to"] = user.email;
  input["draft_id"] = id2;
  auto sent = call("send_email", {{"input", input}});
  ASSERT_TRUE(sent.ok) << sent.error;
  EXPECT_TRUE(server_drafts(conn).empty());
  EXPECT_FALSE(app.state().db()->exists(id2));
  input.erase("draft_id");
  auto third = call("save_draft", {{"input", input}});
  ASSERT_TRUE(third.ok) << third.error;
  ASSERT_EQ(server_drafts(conn).size(), 1u);
  ASSERT_TRUE(call("delete_draft", {{"draftId", third.value}}).ok);
  EXPECT_TRUE(server_drafts(conn).empty());
  EXPECT_FALSE(app.state().db()->exists(third.value.get<std::string>()));
}

// The operations of an IMAP mailbox one after another share the session
// kept after the first: opening an unread thread (its read mark), a server
// search, an attachment, drafts saved, replaced, deleted and discarded, a
// send's Sent copy. A kept session that no longer answers is replaced by
// one new login.
TEST_F(MailImapPeers, MailboxOperationsShareOneLogin) {
  ASSERT_NO_FATAL_FAILURE(deliver(with_attachment("Apie vilkus.")));
  ASSERT_NO_FATAL_FAILURE(synced());
  const auto stored = app.state().db()->thread(thread_of("priedas")).value();
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].attachments.size(), 1u);
  const Json attachment = {{"messageId", stored[0].id}, {"attachmentId", stored[0].attachments[0].attachment_id}};
  auto run = [&](const std::string& name, const Json& args) {
    auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.error;
    return a.value;
  };

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t before = logins_of(peers().dir, user.email);
  run("open_thread", {{"threadId", thread_of("priedas")}});
  EXPECT_EQ(labels(thread_of("priedas")).at(0).find("UNREAD"), std::string::npos);
  EXPECT_EQ(run("search_remote", {{"query", "vilkus"}}).size(), 1u);
  EXPECT_EQ(mime::b64_decode_padded(run("attachment_data", attachment).get<std::string>()), "dvejetainis turinys");
  Json input = {{"to", user.email}, {"cc", ""}, {"subject", "Juodraštis"}, {"body", "Tekstas."}};
  input["draft_id"] = run("save_draft", {{"input", input}});
  const Json replaced = run("save_draft", {{"input", input}});
  run("delete_draft", {{"draftId", replaced}});
  input["draft_id"] = run("save_draft", {{"input", input}});
  run("send_email", {{"input", input}});
  input.erase("draft_id");
  const Json last = run("save_draft", {{"input", input}});
  const std::string draft_thread = app.state().db()->get(last.get<std::string>()).value()->thread_id;
  run("discard_thread_drafts", {{"threadId", draft_thread}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(logins_of(peers().dir, user.email) - before, 1u);
  EXPECT_TRUE(server_drafts(conn).empty());  // a login of its own

  // The kept session stops answering: the next operation logs in again,
  // once, and the one after it keeps to that session.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t again = logins_of(peers().dir, user.email);
  // The server ends the user's sessions, the mailbox's kept one among them.
  const std::string kick = "doveadm -c '" + peers().dir + "/dovecot.conf' kick '" + user.email + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(kick.c_str()), 0);
  EXPECT_EQ(run("search_remote", {{"query", "vilkus"}}).size(), 1u);
  EXPECT_EQ(mime::b64_decode_padded(run("attachment_data", attachment).get<std::string>()), "dvejetainis turinys");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(logins_of(peers().dir, user.email) - again, 1u);
}

// Dovecot's count of IMAP sessions of `email` that ended with a LOGOUT.
size_t logouts_of(const std::string& peers_dir, const std::string& email) {
  std::ifstream log(peers_dir + "/dovecot/dovecot.log");
  const std::string who = "imap(" + email + ")";
  size_t n = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find(who) != std::string::npos && line.find("Logged out") != std::string::npos) ++n;
  return n;
}

// The session a mailbox keeps between its operations ends with the mailbox:
// removing the account logs it out rather than leaving it open.
TEST_F(MailImapPeers, RemovingTheMailboxLogsOutTheSessionItKept) {
  ASSERT_NO_FATAL_FAILURE(deliver(message("vilkai")));
  ASSERT_NO_FATAL_FAILURE(synced());
  kept.close();  // the test's own
  ASSERT_TRUE(call("search_remote", {{"query", "vilkai"}}).ok);  // leaves the mailbox's kept
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t before = logouts_of(peers().dir, user.email);

  ASSERT_TRUE(call("remove_account", {{"id", account.id}}).ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(logouts_of(peers().dir, user.email) - before, 1u);
}

TEST_F(MailImapPeers, ReplyWithAnAttachmentArrivesInInboxAndSent) {
  ASSERT_NO_FATAL_FAILURE(deliver(message("klausimas")));
  ASSERT_NO_FATAL_FAILURE(synced());
  auto parent = app.state().db()->thread(thread_of("klausimas")).value();
  ASSERT_EQ(parent.size(), 1u);
  const auto file = app.dir() / "atsakymas.txt";
  std::ofstream(file) << "PRIDETAS-FAILAS";
  Json input = {{"to", user.email}, {"cc", ""}, {"subject", "Re: klausimas"}, {"body", "Atsakau."},
                {"thread_id", thread_of("klausimas")}, {"reply_to_message_id", parent[0].id},
                {"attachments", {file.string()}}, {"draft_id", "nenaudojamas"}};
  auto sent = call("send_email", {{"input", input}});
  ASSERT_TRUE(sent.ok) << sent.error;
  EXPECT_EQ(sent.value, nullptr);

  // Postfix hands the message to Dovecot on its own time.
  std::vector<db::Message> thread;
  for (int i = 0; i < 100; ++i) {
    ASSERT_NO_FATAL_FAILURE(synced());
    thread = app.state().db()->thread(thread_of("klausimas")).value();
    bool in_inbox = false, in_sent = false;
    for (const auto& m : thread) {
      in_inbox |= m.id.rfind("i:inbox:", 0) == 0 && m.subject == "Re: klausimas";
      in_sent |= m.id.rfind("i:sent:", 0) == 0;
    }
    if (in_inbox && in_sent) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  int inbox = 0, sent_copies = 0;
  for (const auto& m : thread) {
    if (m.subject != "Re: klausimas") continue;
    (m.id.rfind("i:sent:", 0) == 0 ? sent_copies : inbox)++;
    ASSERT_EQ(m.attachments.size(), 1u);
    auto data = call("attachment_data", {{"messageId", m.id}, {"attachmentId", m.attachments[0].attachment_id}});
    ASSERT_TRUE(data.ok) << data.error;
    EXPECT_EQ(mime::b64_decode_padded(data.value.get<std::string>()), "PRIDETAS-FAILAS");
  }
  EXPECT_EQ(inbox, 1) << "the reply threads with its question";
  EXPECT_EQ(sent_copies, 1);

  auto blank = call("send_email", {{"input", {{"to", " "}, {"cc", user.email}, {"subject", ""}, {"body", ""}}}});
  EXPECT_EQ(blank.error, "Nenurodytas gavėjas");
}

// The same composed message as the Gmail send's, through Postfix and
// Dovecot: what is stored of the delivered copy and of the Sent copy.
TEST_F(MailImapPeers, AnSmtpSendArrivesWhole) {
  auto sent = call("send_email", {{"input", mailtest::outgoing_input(app.dir(), user.email)}});
  ASSERT_TRUE(sent.ok) << sent.error;
  std::vector<db::Message> found;
  for (int i = 0; i < 100 && found.size() < 2; ++i) {
    ASSERT_NO_FATAL_FAILURE(synced());
    found.clear();
    std::set<std::string> seen;
    for (const char* folder : {"inbox", "sent"}) {
      auto rows = app.state().db()->list(folder, "", 50, std::nullopt);
      ASSERT_TRUE(rows.ok()) << rows.error();
      for (const auto& row : rows.value()) {
        if (row.subject != mailtest::long_subject()) continue;
        auto messages = app.state().db()->thread(row.thread_id);
        ASSERT_TRUE(messages.ok()) << messages.error();
        for (const auto& m : messages.value())
          if (m.subject == mailtest::long_subject() && seen.insert(m.id).second) found.push_back(m);
      }
    }
    if (found.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(found.size(), 2u) << "delivered and kept in Sent";
  for (const auto& m : found) {
    SCOPED_TRACE(m.id);
    mailtest::expect_stored_whole(m);
  }
}

}  // namespace
