// A scheduled send goes out at most once and is never lost, even when the
// program is killed while sending: the real sender, the real Postfix and
// Dovecot, and a child process killed at each step of the send.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "app/app_state.h"
#include "imap_acc/session.h"
#include "mail/send.h"
#include "mail/send_input.h"
#include "secrets/secrets.h"
#include "support/app_fixture.h"
#include "smtp/smtp_refuser.h"
#include "support/mail_peers.h"
#include "sync/jobs.h"

extern char** environ;

namespace {

struct Titles : platform::Notifier {
  std::vector<std::string> titles;
  void notify(const std::string& t, const std::string&) override { titles.push_back(t); }
};

class ScheduledSendPeers : public testing_support::PeersTest {
 protected:
  // The messages in the user's folder whose header holds `message_id`.
  int copies(const testing_support::PeerUser& u, const std::string& folder, const std::string& message_id) {
    auto s = imap_acc::connect(peers().conn(u));
    if (!s.ok()) return -1;
    int n = 0;
    auto box = s->select(folder);
    if (box.ok() && box->exists > 0) {
      auto f = s->uid_fetch("1:*", "(UID BODY.PEEK[])");
      if (f.ok())
        for (auto& m : *f)
          if (m.body && m.body->find("Message-ID: " + message_id) != std::string::npos) ++n;
    }
    imap_acc::logout(*s);
    return n;
  }
  // The Inbox count once `want` copies have arrived (or after 10 s).
  int delivered(const testing_support::PeerUser& u, const std::string& message_id, int want) {
    int n = 0;
    for (int i = 0; i < 200 && (n = copies(u, "INBOX", message_id)) < want; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return n;
  }
};

// A fresh program on the folder that sends the due item; killed at `step`
// by itself, or from outside when the step is one it never reaches.
pid_t start_child(const std::filesystem::path& dir, const std::string& account, const std::string& password,
                  const std::string& step) {
  const auto child = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "scheduled_send_child";
  std::vector<std::string> args = {child.string(), dir.string(), account, password, step};
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << child;
  return pid;
}

void wait_killed(pid_t pid) {
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
}

void run_child_until_killed(const std::filesystem::path& dir, const std::string& account, const std::string& password,
                            const std::string& step) {
  pid_t pid = start_child(dir, account, password, step);
  ASSERT_GT(pid, 0);
  wait_killed(pid);
}

// An IMAP mailbox of the peers' user made the active one, its SMTP server
// the one given.
accounts::Account add_active_mailbox(testing_support::AppFixture& f, const testing_support::PeerUser& user,
                                     const accounts::Conn& conn) {
  auto state = f.state_ptr();
  accounts::Account a;
  EXPECT_TRUE(state
                  ->write_accounts([&](accounts::Store& r) {
                    a.id = r.new_id();
                    a.kind = accounts::Kind::Imap;
                    a.email = user.email;
                    a.db_file = "dezute-" + a.id + ".sqlite3";
                    a.imap = accounts::ImapConfig{conn.imap_host, conn.imap_port, conn.smtp_host, conn.smtp_port,
                                                  conn.username};
                    r.accounts.push_back(a);
                    return r.save(f.dir());
                  })
                  .ok());
  EXPECT_TRUE(secrets::set(a.secret_key(), user.password).ok());
  EXPECT_TRUE(app::activate(*state, a.id).ok());
  return a;
}

// Killed at each step of a send, the message reaches its recipient at most
// once, a delivered one gets exactly one Sent copy, and one whose fate is
// unknown is kept for the user, who can send it again.
TEST_F(ScheduledSendPeers, AKillAtEachStepOfASendNeitherLosesNorDoublesTheMessage) {
  struct Case {
    const char* step;
    int delivered;  // after the kill
    int sent_copies;  // after the next runs
    const char* notice;
    bool kept;  // as a failed send, to be sent again
  };
  const Case cases[] = {
      {"claimed", 0, 0, "Suplanuotas laiškas galėjo būti išsiųstas", true},
      {"accepted", 1, 0, "Suplanuotas laiškas galėjo būti išsiųstas", true},
      {"marked", 1, 1, "Suplanuotas laiškas išsiųstas", false},
      {"carried-out", 1, 1, "Suplanuotas laiškas išsiųstas", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    testing_support::AppFixture f;
    auto state = f.state_ptr();
    auto user = peers().new_user();
    const auto a = add_active_mailbox(f, user, peers().conn(user));

    auto scheduled = f.call("schedule_send", {{"input", {{"to", user.email}, {"cc", ""}, {"subject", "Tik kartą"},
                                                         {"body", "Šis laiškas turi ateiti vieną kartą."}}},
                                              {"runAt", 1}});
    ASSERT_TRUE(scheduled.ok) << scheduled.error;
    auto items = state->db()->list_scheduled().value();
    ASSERT_EQ(items.size(), 1u);
    auto payload = mail::send_input_from_text(items[0].payload);
    ASSERT_TRUE(payload.ok() && payload->message_id) << items[0].payload;
    const std::string message_id = *payload->message_id;

    ASSERT_NO_FATAL_FAILURE(run_child_until_killed(f.dir(), a.id, user.password, c.step));
    EXPECT_EQ(delivered(user, message_id, c.delivered), c.delivered);

    // The next runs, with the real sender, never send it again.
    auto titles = std::make_shared<Titles>();
    state->set_jobs_env({.notifier = titles});
    auto env = mailsync::loop_env(state);
    mailsync::run_due(env);
    mailsync::run_due(env);
    EXPECT_EQ(titles->titles, (std::vector<std::string>{c.notice}));
    EXPECT_EQ(copies(user, "Sent", message_id), c.sent_copies);
    items = state->db()->list_scheduled().value();
    if (c.kept) {
      ASSERT_EQ(items.size(), 1u);
      EXPECT_EQ(items[0].kind, mailsync::kInterruptedSendKind);
      EXPECT_EQ(mail::send_input_from_text(items[0].payload)->message_id, message_id);
      if (c.delivered == 0) {
        // Nothing had gone out: sent again at the user's word, it arrives
        // once, with its copy.
        auto again = f.call("resend_scheduled", {{"id", items[0].id}});
        ASSERT_TRUE(again.ok) << again.error;
        EXPECT_EQ(delivered(user, message_id, 1), 1);
        EXPECT_EQ(copies(user, "Sent", message_id), 1);
        EXPECT_TRUE(state->db()->list_scheduled().value().empty());
      }
    } else {
      EXPECT_TRUE(items.empty());
    }

    // A second copy would have had time to arrive by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(copies(user, "INBOX", message_id), c.delivered == 0 ? 1 : c.delivered);
  }
}

// Killed while the server holds back its answer to QUIT, after its 250 to
// the message: the store already knew the message was taken, so the next
// start files its Sent copy and removes it, and nothing is sent twice.
TEST_F(ScheduledSendPeers, KilledWhileTheServerHoldsBackItsGoodbyeTheSendIsKnownDelivered) {
  imap_test::SmtpRefuser server(peers().dir + "/tls/server.crt", peers().dir + "/tls/server.key",
                                /*offer_auth=*/false);
  std::atomic<pid_t> child{0};
  server.at_quit = [&] {
    for (int i = 0; i < 500 && child.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (const pid_t pid = child.load(); pid > 0) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  testing_support::AppFixture f;
  auto state = f.state_ptr();
  auto user = peers().new_user();
  auto conn = peers().conn(user);
  conn.smtp_port = server.port();
  const auto a = add_active_mailbox(f, user, conn);
  auto scheduled = f.call("schedule_send", {{"input", {{"to", user.email}, {"cc", ""}, {"subject", "Be atsisveikinimo"},
                                                       {"body", "Serveris laišką priėmė."}}},
                                            {"runAt", 1}});
  ASSERT_TRUE(scheduled.ok) << scheduled.error;
  const auto message_id = *mail::send_input_from_text(state->db()->list_scheduled().value()[0].payload)->message_id;

  child = start_child(f.dir(), a.id, user.password, "never");
  ASSERT_NO_FATAL_FAILURE(wait_killed(child));
  EXPECT_EQ(server.messages_taken(), 1);
  auto items = state->db()->list_scheduled().value();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, mailsync::kAcceptedKind);

  auto titles = std::make_shared<Titles>();
  state->set_jobs_env({.notifier = titles});
  auto env = mailsync::loop_env(state);
  mailsync::run_due(env);
  mailsync::run_due(env);
  EXPECT_EQ(titles->titles, (std::vector<std::string>{"Suplanuotas laiškas išsiųstas"}));
  EXPECT_EQ(copies(user, "Sent", message_id), 1);
  EXPECT_TRUE(state->db()->list_scheduled().value().empty());
  EXPECT_EQ(server.messages_taken(), 1);
}

// A send due on a mailbox that is not shown goes out from that mailbox, with
// its own credentials and its own Sent folder, while the other stays shown.
TEST_F(ScheduledSendPeers, ASendDueOnAMailboxNotShownGoesOutFromItsOwnMailbox) {
  testing_support::AppFixture f;
  auto state = f.state_ptr();
  auto ona = peers().new_user();
  auto jonas = peers().new_user();
  const auto a = add_active_mailbox(f, ona, peers().conn(ona));
  auto scheduled = f.call("schedule_send", {{"input", {{"to", jonas.email}, {"cc", ""}, {"subject", "Iš kitos dėžutės"},
                                                       {"body", "Išsiųsta, kai rodoma kita dėžutė."}}},
                                            {"runAt", 1}});
  ASSERT_TRUE(scheduled.ok) << scheduled.error;
  auto ona_store = state->db();
  const auto message_id = *mail::send_input_from_text(ona_store->list_scheduled().value()[0].payload)->message_id;
  const auto b = add_active_mailbox(f, jonas, peers().conn(jonas));
  ASSERT_EQ(state->account().id, b.id);

  auto titles = std::make_shared<Titles>();
  state->set_jobs_env({.notifier = titles});
  mailsync::run_due(mailsync::loop_env(state));

  EXPECT_EQ(titles->titles, (std::vector<std::string>{"Suplanuotas laiškas išsiųstas"}));
  EXPECT_TRUE(ona_store->list_scheduled().value().empty());
  EXPECT_EQ(delivered(jonas, message_id, 1), 1);
  EXPECT_EQ(copies(ona, "Sent", message_id), 1);
  EXPECT_EQ(copies(jonas, "Sent", message_id), 0);
  EXPECT_EQ(state->account().id, b.id);
  EXPECT_NE(state->db(), ona_store);
  (void)a;
}

}  // namespace
