// One scripted session through the dispatcher alone, as the interface drives
// it, against the real Dovecot and Postfix of the tests.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/app_fixture.h"
#include "support/mail_peers.h"

namespace {

using app::Json;

class MailSessionPeers : public testing_support::PeersTest {
 protected:
  testing_support::Answer call(const std::string& name, const Json& args = Json::object()) {
    return app.call(name, args);
  }
  // A failed listing is reported but does not stop the test here: ASSERT_TRUE returns without a
  // value, so it cannot be used in a function that returns Json.
  Json inbox() {
    auto l = call("list_messages", {{"folder", "inbox"}, {"search", ""}});
    EXPECT_TRUE(l.ok) << l.error;
    return l.value;
  }
  testing_support::AppFixture app;
};

TEST_F(MailSessionPeers, AddSyncReadReplyArchiveUndoSearch) {
  auto u = peers().new_user();
  Json input = {{"email", u.email}, {"imap_host", peers().host}, {"imap_port", 993},
                {"smtp_host", peers().host}, {"smtp_port", 465}, {"password", u.password}};
  auto added = call("add_imap_account", {{"input", input}});
  ASSERT_TRUE(added.ok) << added.error;

  ASSERT_TRUE(peers()
                  .deliver(u.email,
                           "From: Jonas <jonas@tarnbell.test>\r\nTo: " + u.email +
                               "\r\nSubject: Susitikimas\r\nMessage-ID: <susitikimas@tarnbell.test>\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n\r\nAr susitinkame prie ežero?\r\n")
                  .ok());
  auto synced = call("sync");
  ASSERT_TRUE(synced.ok) << synced.error;

  Json list = inbox();
  ASSERT_EQ(list.size(), 1u);
  // The fatal size check above guards this line: indexing an empty array here would create a null
  // entry, and turning null into a string throws.
  const std::string thread = list[0]["thread_id"];
  auto opened = call("open_thread", {{"threadId", thread}, {"markRead", true}});
  ASSERT_TRUE(opened.ok) << opened.error;
  ASSERT_EQ(opened.value.size(), 1u);

  const auto file = app.dir() / "planas.txt";
  // The unnamed stream closes at the end of this statement, so the six bytes are written out
  // before send_email gets the path.
  std::ofstream(file) << "PLANAS";
  Json reply = {{"to", u.email},
                {"cc", ""},
                {"subject", "Re: Susitikimas"},
                {"body", "Taip, septintą."},
                {"thread_id", thread},
                {"reply_to_message_id", opened.value[0]["id"]},
                {"attachments", {file.string()}}};
  auto sent = call("send_email", {{"input", reply}});
  ASSERT_TRUE(sent.ok) << sent.error;

  // The reply comes back through Postfix into the same thread.
  size_t in_thread = 0;
  // Delivery takes a while, so the loop syncs up to 100 times with 200 ms between tries, about 20
  // seconds of sleep at most. It ends once two inbox messages are seen in the thread.
  for (int i = 0; i < 100 && in_thread < 2; ++i) {
    ASSERT_TRUE(call("sync").ok);
    auto t = call("open_thread", {{"threadId", thread}});
    ASSERT_TRUE(t.ok) << t.error;
    in_thread = 0;
    for (const auto& m : t.value) {
      // rfind with position 0 is a prefix test. A copy of the reply under another id prefix is not
      // counted, so it cannot end the wait early.
      if (m["id"].get<std::string>().rfind("i:inbox:", 0) == 0) ++in_thread;
    }
    if (in_thread < 2) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(in_thread, 2u) << "the reply arrives in the question's thread";

  ASSERT_TRUE(call("thread_action", {{"threadId", thread}, {"action", "archive"}}).ok);
  EXPECT_EQ(inbox().size(), 0u);
  auto undo = call("thread_action", {{"threadId", thread}, {"action", "inbox"}});
  ASSERT_TRUE(undo.ok) << undo.error;
  EXPECT_EQ(inbox().size(), 1u);

  // The word stands in the body of the first message, not in its subject, and its ž takes
  // non-ASCII text through the search.
  auto found = call("search_remote", {{"query", "ežero"}});
  ASSERT_TRUE(found.ok) << found.error;
  ASSERT_FALSE(found.value.empty());
  EXPECT_EQ(found.value[0]["thread_id"], thread);
}

}  // namespace
