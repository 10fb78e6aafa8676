/*
 * Builds outgoing messages from a send request and checks the raw text that comes out: sender
 * line, Message-ID, signature, reply headers and attachments. The fixture opens a database in a
 * temporary directory, hands it to the application state and keeps a default request that tests
 * alter before building. A callback supplies the bytes of forwarded attachments and logs what was
 * asked for. Results are searched as raw text or parsed back into parts, in the full form and in a
 * reduced one.
 */
#include "mail/build_message.h"

#include <gtest/gtest.h>

#include <fstream>

#include "accounts/accounts.h"
#include "app/app_state.h"
#include "db/db.h"
#include "imap_acc/message_parts.h"
#include "support/temp_dir.h"

namespace mail {
namespace {

class BuildMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = db::Db::open(dir.path() / "selvas.sqlite3");
    ASSERT_TRUE(db.ok()) << db.error();
    main = *db;
    state = std::make_unique<app::AppState>(dir.path(), main, accounts::Store::load(dir.path()));
    in.to = "Ona <ona@example.lt>";
    in.subject = "Tema";
    in.body = "Labas";
  }
  void set(const std::string& k, const std::string& v) { ASSERT_TRUE(main->set_setting(k, v).ok()); }
  std::string build(bool full = true, std::vector<std::string> extra = {}) {
    // A function that returns a string cannot use ASSERT, so a failed build is recorded here and
    // the caller goes on with an empty string.
    auto r = build_message(*state, in, extra, full, fetch);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.value_or("");
  }
  static size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
  }

  // Members are destroyed in reverse order: the directory comes first so that it outlasts the
  // database handle and the state.
  testing_support::TempDir dir;
  db::DbPtr main;
  std::unique_ptr<app::AppState> state;
  SendInput in;
  std::vector<std::string> fetched;
  // The call is logged before the result is chosen, so a refused fetch is logged too.
  FetchAttachment fetch = [this](const std::string& msg, const std::string& att) -> Result<std::string> {
    fetched.push_back(msg + "/" + att);
    if (att == "gone") return err("Priedas nerastas");
    return "bytes of " + att;
  };
};

TEST_F(BuildMessage, FromRule) {
  EXPECT_EQ(count(build(), "From:"), 0u);  // no user name
  set("user_name", "Jonas");
  EXPECT_EQ(count(build(), "From:"), 0u);  // no address
  set("account_email", "jonas@imone.lt");
  auto msg = build();
  // rfind from position 0 can match only at the very start, so From has to be the first header.
  EXPECT_EQ(msg.rfind("From: Jonas <jonas@imone.lt>\r\n", 0), 0u) << msg.substr(0, 80);

  // An SMTP message brings its own From; exactly these five characters count.
  EXPECT_EQ(count(build(true, {"From:x@y.lt", "Date: d"}), "From:"), 1u);
  auto lower = build(true, {"from: x@y.lt"});
  EXPECT_EQ(lower.rfind("From: Jonas", 0), 0u);
}

TEST_F(BuildMessage, AScheduledMessageKeepsItsOwnMessageId) {
  // Gmail and SMTP alike: the id given at scheduling time, exactly once.
  in.message_id = "<1800000000000.ab12@imone.lt>";
  // The second set brings a Message-ID of its own, which must give way to the scheduled one rather
  // than stand beside it.
  const std::vector<std::vector<std::string>> extras = {{}, {"From: x@y.lt", "Message-ID: <fresh.1@y.lt>"}};
  for (const auto& extra : extras) {
    auto msg = build(true, extra);
    EXPECT_EQ(count(msg, "Message-ID:"), 1u) << msg.substr(0, 200);
    EXPECT_NE(msg.find("Message-ID: <1800000000000.ab12@imone.lt>\r\n"), std::string::npos) << msg.substr(0, 200);
  }
}

TEST_F(BuildMessage, SignatureAndReplyLinkage) {
  set("signatures", R"([{"name":"A","body":"<b>NUMATYTAS</b>"}])");
  set("sig_default", "A");
  auto html = [](const std::string& raw) { return imap_acc::message_parts::parse(raw).value_or(imap_acc::message_parts::Parsed{}).html; };
  EXPECT_NE(html(build()).find("NUMATYTAS"), std::string::npos);
  // The field has three states: a text replaces the default signature, an empty string means no
  // signature, and an unset value falls back to sig_default.
  in.signature_html = "<i>SAVAS</i>";
  EXPECT_NE(html(build()).find("SAVAS"), std::string::npos);
  in.signature_html = "";
  EXPECT_EQ(html(build()).find("NUMATYTAS"), std::string::npos);
  in.signature_html.reset();
  EXPECT_EQ(html(build(false)).find("NUMATYTAS"), std::string::npos);  // drafts carry none

  in.reply_to_message_id = "gone";
  auto unlinked = build();
  EXPECT_EQ(unlinked.find("In-Reply-To:"), std::string::npos);
  db::Message parent;
  parent.id = "i:inbox:1:5";
  parent.thread_id = "t1";
  parent.message_id_header = "<p@x>";
  parent.references = "<r@x>";
  ASSERT_TRUE(main->upsert(parent).ok());
  in.reply_to_message_id = parent.id;
  // The reduced form still carries the reply headers. References is the parent's own list followed
  // by the parent's Message-ID.
  auto linked = build(false);
  EXPECT_NE(linked.find("In-Reply-To: <p@x>"), std::string::npos);
  EXPECT_NE(linked.find("References: <r@x> <p@x>"), std::string::npos);
}

TEST_F(BuildMessage, FilesAndForwardedAttachments) {
  auto path = (dir.path() / "ataskaita.pdf").string();
  std::ofstream(path, std::ios::binary) << "%PDF";
  db::Message fwd;
  fwd.id = "i:inbox:1:9";
  fwd.thread_id = "t9";
  fwd.attachments = {{"0", "a.txt", "text/plain", 3, std::nullopt}, {"1", "b.png", "image/png", 3, std::nullopt}};
  ASSERT_TRUE(main->upsert(fwd).ok());
  in.attachments = {path};
  in.forward_from = fwd.id;
  in.inline_images = {{"[img]", "x.png", "data:image/png;base64,iVBORw0KGgo=", std::nullopt}};
  in.body = "Žr. [img]";

  auto parsed = imap_acc::message_parts::parse(build());
  ASSERT_TRUE(parsed);
  std::vector<std::string> names;
  for (const auto& a : parsed->attachments) names.push_back(a.filename + ":" + a.data);
  EXPECT_NE(std::find(names.begin(), names.end(), "ataskaita.pdf:%PDF"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "a.txt:bytes of 0"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "b.png:bytes of 1"), names.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"i:inbox:1:9/0", "i:inbox:1:9/1"}));

  // The reduced form reads no file, fetches nothing and leaves out the images.
  fetched.clear();
  // An unreadable path shows that the reduced form never opens it: the full build below fails on
  // the same request.
  in.attachments = {"/nonexistent/file"};
  auto reduced = imap_acc::message_parts::parse(build(false));
  ASSERT_TRUE(reduced);
  EXPECT_TRUE(reduced->attachments.empty());
  EXPECT_TRUE(fetched.empty());

  auto missing = build_message(*state, in, {}, true, fetch);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Nepavyko perskaityti /nonexistent/file: No such file or directory");

  // The unreadable file has to go first, or its error could hide the one from the fetch.
  in.attachments.clear();
  fwd.attachments[1].attachment_id = "gone";
  // The request names the forwarded message only by id, so the changed attachment id counts only
  // once it is stored.
  ASSERT_TRUE(main->upsert(fwd).ok());
  auto gone = build_message(*state, in, {}, true, fetch);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "Priedas nerastas");
}

}  // namespace
}  // namespace mail
