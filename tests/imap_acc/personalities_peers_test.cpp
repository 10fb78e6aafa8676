// The daily operations of a mailbox against servers laid out as other hosts
// lay theirs out (the personalities of tests/peers/start.sh): one table of
// operations, run over every personality.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "imap_acc/actions.h"
#include "imap_acc/add_account.h"
#include "imap_acc/drafts.h"
#include "imap_acc/ids.h"
#include "imap_acc/imap_test_util.h"
#include "imap_acc/mirror.h"
#include "imap_acc/search.h"
#include "imap_acc/sent_copy.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"

using namespace imap_acc;
using imap_test::message;

namespace {

struct Personality {
  const char* name;
  const char* host;
  // Folders the mailbox has besides INBOX (made by another mail program).
  std::vector<std::string> made;
  // The folder each role ends up in: found, or created by the program.
  std::map<std::string, std::string> folders;
};

void PrintTo(const Personality& p, std::ostream* os) { *os << p.name; }

const std::map<std::string, std::string> kTopLevel = {
    {"sent", "Sent"}, {"drafts", "Drafts"}, {"trash", "Trash"}, {"archive", "Archive"}};

const Personality kPersonalities[] = {
    {"SpecialUse", "127.0.0.1", {}, kTopLevel},
    {"PersonalNamespace",
     "127.0.0.5",
     {},
     {{"sent", "INBOX.Sent"}, {"drafts", "INBOX.Drafts"}, {"trash", "INBOX.Trash"}, {"archive", "INBOX.Archive"}}},
    {"OnlyInbox", "127.0.0.6", {}, kTopLevel},
    {"OtherNames",
     "127.0.0.7",
     {"Sent Items", "Deleted Items", "Junk E-mail", "Juodra&AWEBDQ-iai", "Archyvas"},
     {{"sent", "Sent Items"},
      {"drafts", "Juodra&AWEBDQ-iai"},
      {"trash", "Deleted Items"},
      {"archive", "Archyvas"},
      {"junk", "Junk E-mail"}}},
    // Išsiųsti, Šiukšliadėžė, Juodraščiai, Šlamštas
    {"LithuanianNames",
     "127.0.0.7",
     {"I&AWE-si&AXM-sti", "&AWA-iuk&AWE-liad&ARcBfgEX-", "Juodra&AWEBDQ-iai", "&AWA-lam&AWE-tas"},
     {{"sent", "I&AWE-si&AXM-sti"},
      {"drafts", "Juodra&AWEBDQ-iai"},
      {"trash", "&AWA-iuk&AWE-liad&ARcBfgEX-"},
      {"archive", "Archive"},
      {"junk", "&AWA-lam&AWE-tas"}}},
    {"BareImap4rev1", "127.0.0.8", {}, kTopLevel},
};

std::string with_attachment(const std::string& subject) {
  return "From: Jonas Jonaitis <jonas@tarnbell.test>\r\nTo: x@tarnbell.test\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + subject +
         "@tarnbell.test>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSąskaita prisegta.\r\n"
         "--b1\r\nContent-Type: text/plain; name=\"saskaita.txt\"\r\nContent-Disposition: attachment; "
         "filename=\"saskaita.txt\"\r\n\r\nSuma: 12 EUR\r\n--b1--\r\n";
}

class DailyPeers : public imap_test::MailboxPeersTest, public ::testing::WithParamInterface<Personality> {
 protected:
  void SetUp() override {
    MailboxPeersTest::SetUp();
    conn.imap_host = GetParam().host;
    auto o = imap_test::other(conn);
    for (const auto& name : GetParam().made) ASSERT_TRUE(o.create(name).ok()) << name;
  }

  // Into the Inbox over IMAP: a delivery over LMTP would make the usual
  // folders of the test server in the mailbox.
  void put(const std::string& raw) {
    auto o = imap_test::other(conn);
    auto added = o.append("INBOX", {}, raw);
    ASSERT_TRUE(added.ok()) << added.error();
  }

  void synced() {
    auto r = sync(kept, conn, store.db);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  std::string thread_of(const std::string& subject) {
    return "t" + util::short_hash("<" + subject + "@tarnbell.test>");
  }
  std::string folder(const std::string& role) { return GetParam().folders.at(role); }
  // Subjects of a server folder's messages, as another client sees them.
  std::vector<std::string> subjects(const std::string& name) {
    auto o = imap_test::other(conn);
    std::vector<std::string> out;
    auto box = o.examine(name);
    if (!box.ok() || box->exists == 0) return out;
    auto f = o.uid_fetch("1:*", "(BODY.PEEK[HEADER.FIELDS (SUBJECT)])");
    if (!f.ok()) return out;
    for (auto& item : *f)
      for (auto& [key, value] : item.items)
        if (key.rfind("BODY[HEADER", 0) == 0) {
          auto s = value.text;
          auto at = s.find("Subject: ");
          if (at != std::string::npos) out.push_back(s.substr(at + 9, s.find('\r', at) - at - 9));
        }
    std::sort(out.begin(), out.end());
    return out;
  }
  void expect_store_is_server(const std::vector<std::string>& roles) {
    ASSERT_NO_FATAL_FAILURE(synced());
    auto o = imap_test::other(conn);
    auto diff = imap_test::mismatches(o, *store.db, roles);
    EXPECT_TRUE(diff.empty()) << imap_test::describe(diff);
  }
};

// Adding the mailbox, a first sync, older pages, an attachment, flags,
// search, and archiving and trashing each undone at once.
TEST_P(DailyPeers, ReadingAndMoving) {
  ASSERT_TRUE(imap_acc::test(conn).ok());
  for (int i = 1; i <= 4; ++i) ASSERT_NO_FATAL_FAILURE(put(message("senas" + std::to_string(i))));
  ASSERT_NO_FATAL_FAILURE(put(with_attachment("saskaita")));
  ASSERT_NO_FATAL_FAILURE(put(message("klausimas", "Ar šermukšnis žydi?")));
  ASSERT_NO_FATAL_FAILURE(put(message("atsakymas", "Žydi.", "In-Reply-To: <klausimas@tarnbell.test>\r\n")));
  ASSERT_NO_FATAL_FAILURE(synced());
  const State st = State::load(*store.db);
  for (const auto& [role, name] : GetParam().folders)
    if (st.names.count(role)) {
      EXPECT_EQ(st.names.at(role), name) << role;
    }
  const auto v = st.folders.at("inbox").validity;

  // Older pages, as after a first sync of a larger folder.
  for (std::uint32_t u = 1; u <= 4; ++u) ASSERT_TRUE(store.db->delete_message(make_id("inbox", v, u)).ok());
  ASSERT_TRUE(store.db->drop_paging_marks().ok());
  auto page = fill_folder(kept, conn, store.db, "inbox", 3);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(*page, 3u);
  page = fill_folder(kept, conn, store.db, "inbox", 3);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(*page, 1u);

  auto m = store.db->get(make_id("inbox", v, 5));
  ASSERT_TRUE(m.ok() && m->has_value());
  ASSERT_EQ((*m)->attachments.size(), 1u);
  auto bytes = attachment(kept, conn, store.db, (*m)->id, (*m)->attachments[0].attachment_id);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, "Suma: 12 EUR");

  const auto question = thread_of("klausimas");
  ASSERT_EQ(store.db->thread(question)->size(), 2u);
  ASSERT_TRUE(action(kept, conn, store.db, question, "read", false).ok());
  ASSERT_TRUE(action(kept, conn, store.db, question, "star", false).ok());
  auto hits = search(kept, conn, store.db, "šermukšnis");
  ASSERT_TRUE(hits.ok()) << hits.error();
  EXPECT_EQ(*hits, std::vector<std::string>{question});

  // Archive and its undo, then trash and its undo: the first ones move into
  // folders the program may have to create first.
  struct Move {
    const char* word;
    const char* undo;
    const char* role;
  } moves[] = {{"archive", "inbox", "archive"}, {"trash", "untrash", "trash"}};
  for (const auto& mv : moves) {
    SCOPED_TRACE(mv.word);
    auto moved = action(kept, conn, store.db, question, mv.word, false);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(subjects(folder(mv.role)), (std::vector<std::string>{"atsakymas", "klausimas"}));
    auto undone = action(kept, conn, store.db, question, mv.undo, false);
    ASSERT_TRUE(undone.ok()) << undone.error();
    EXPECT_EQ(subjects(folder(mv.role)), std::vector<std::string>{});
    EXPECT_EQ(subjects("INBOX").size(), 7u);
  }
  EXPECT_EQ(State::load(*store.db).names.at("archive"), folder("archive"));
  ASSERT_NO_FATAL_FAILURE(expect_store_is_server({"inbox", "archive", "trash"}));
  auto rows = store.db->thread(question);
  ASSERT_TRUE(rows.ok()) << rows.error();
  for (const auto& row : *rows)
    EXPECT_EQ(row.labels.find("INBOX") != std::string::npos, true) << row.id << " " << row.labels;
}

// A draft kept on the server, a send with its Sent copy, and a reply that
// joins the thread it answers.
TEST_P(DailyPeers, DraftsAndSending) {
  ASSERT_NO_FATAL_FAILURE(put(message("pasiulymas")));
  ASSERT_NO_FATAL_FAILURE(synced());
  auto draft = save_draft(kept, conn, store.db, message("juodrastis"), "<juodrastis@tarnbell.test>", std::nullopt);
  ASSERT_TRUE(draft.ok()) << draft.error();
  EXPECT_EQ(subjects(folder("drafts")), std::vector<std::string>{"juodrastis"});
  EXPECT_TRUE(store.db->exists(*draft));

  const auto to = peers().new_user().email;
  const std::string reply = "From: " + user.email + "\r\nTo: " + to +
                            "\r\nSubject: Re: pasiulymas\r\nMessage-ID: <ats@tarnbell.test>\r\n"
                            "In-Reply-To: <pasiulymas@tarnbell.test>\r\nReferences: <pasiulymas@tarnbell.test>\r\n\r\n"
                            "Tinka.\r\n";
  auto sent = send(kept, conn, store.db, reply, to, "");
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(*sent, "");  // the copy was filed
  EXPECT_EQ(subjects(folder("sent")), std::vector<std::string>{"Re: pasiulymas"});

  ASSERT_NO_FATAL_FAILURE(expect_store_is_server({"inbox", "sent", "drafts"}));
  auto thread = store.db->thread(thread_of("pasiulymas"));
  ASSERT_TRUE(thread.ok());
  ASSERT_EQ(thread->size(), 2u);
  EXPECT_EQ(thread->back().labels, "SENT");
}

INSTANTIATE_TEST_SUITE_P(Servers, DailyPeers, ::testing::ValuesIn(kPersonalities),
                         [](const auto& info) { return std::string(info.param.name); });

class SentCopyPeers : public imap_test::MailboxPeersTest {};

// A server that takes the message but cannot make the Sent folder: the
// send succeeds (the message went out) and says that its copy was not
// filed, with the server's words.
TEST_F(SentCopyPeers, CopyThatCannotBeFiledIsTold) {
  conn.imap_host = "127.0.0.6";  // INBOX alone
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  // No folder can be made any more in this mailbox.
  const auto maildir = std::filesystem::path(peers().dir) / "mail" / user.email / "Maildir";
  ASSERT_TRUE(std::filesystem::exists(maildir));
  ASSERT_EQ(::chown(maildir.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(maildir.c_str(), 0555), 0);

  const auto to = peers().new_user().email;
  auto sent = send(kept, conn, store.db, "From: " + user.email + "\r\nTo: " + to + "\r\nSubject: x\r\n\r\nx\r\n", to, "");
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(sent->rfind("Laiškas išsiųstas, bet jo kopijos nepavyko įdėti į aplanką „Išsiųsti“: Nepavyko sukurti "
                        "aplanko „Išsiųsti“ serveryje (NO ",
                        0),
            0u)
      << *sent;
  ::chmod(maildir.c_str(), 0700);
}

class FillRacePeers : public imap_test::MailboxPeersTest {
 protected:
  void TearDown() override {
    set_fill_before_write({});
    MailboxPeersTest::TearDown();
  }
};

// A flag changed on the server while a page of older messages is on its way
// into the store, and a sync (with QRESYNC) run in between, which skips the
// message not stored yet and keeps the folder's newer mod-sequence: the
// store still ends with the server's flags.
TEST_F(FillRacePeers, FlagChangedWhileAPageIsWrittenIsKept) {
  for (int i = 1; i <= 12; ++i) ASSERT_NO_FATAL_FAILURE(put(message("m" + std::to_string(i))));
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  const auto v = State::load(*store.db).folders.at("inbox").validity;
  for (std::uint32_t u = 1; u <= 8; ++u) ASSERT_TRUE(store.db->delete_message(make_id("inbox", v, u)).ok());
  ASSERT_TRUE(store.db->drop_paging_marks().ok());

  auto o = imap_test::other(conn);
  ASSERT_TRUE(o.has_capability("QRESYNC"));
  ASSERT_TRUE(o.select("INBOX").ok());
  int calls = 0;
  Status raced;
  set_fill_before_write([&] {
    if (calls++ > 0) return;
    // The page of UIDs 8 to 5 has been read; 8 is starred elsewhere.
    raced = o.uid_store("8", "+FLAGS.SILENT", {"\\Flagged"});
    if (raced.ok()) {
      auto r = sync(kept, conn, store.db);
      if (!r.ok()) raced = err(r.error());
    }
  });
  auto page = fill_folder(kept, conn, store.db, "inbox", 4);
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_TRUE(raced.ok()) << raced.error();
  EXPECT_EQ(*page, 4u);
  EXPECT_EQ(imap_test::sorted(store.db->labels_of(make_id("inbox", v, 8))),
            (std::vector<std::string>{"INBOX", "STARRED", "UNREAD"}));

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(fill_folder(kept, conn, store.db, "inbox", 4).ok());
  ASSERT_TRUE(sync(kept, conn, store.db).ok());
  auto diff = imap_test::mismatches(o, *store.db, {"inbox"});
  EXPECT_TRUE(diff.empty()) << imap_test::describe(diff);
}

}  // namespace
