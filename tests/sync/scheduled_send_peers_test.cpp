// A scheduled send goes out at most once, even when the program is killed
// while sending: the real sender, the real Postfix and Dovecot, and a child
// process killed between the server's answer and the store's update.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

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
#include "support/mail_peers.h"
#include "sync/hooks.h"
#include "sync/jobs.h"

extern char** environ;

namespace {

struct Titles : platform::Notifier {
  std::vector<std::string> titles;
  void notify(const std::string& t, const std::string&) override { titles.push_back(t); }
};

class ScheduledSendPeers : public testing_support::PeersTest {
 protected:
  // The messages in the user's Inbox whose header holds `message_id`.
  int copies(const testing_support::PeerUser& u, const std::string& message_id) {
    auto s = imap_acc::connect(peers().conn(u));
    if (!s.ok()) return -1;
    int n = 0;
    auto box = s->select("INBOX");
    if (box.ok() && box->exists > 0) {
      auto f = s->uid_fetch("1:*", "(UID BODY.PEEK[])");
      if (f.ok())
        for (auto& m : *f)
          if (m.body && m.body->find("Message-ID: " + message_id) != std::string::npos) ++n;
    }
    imap_acc::logout(*s);
    return n;
  }
};

TEST_F(ScheduledSendPeers, AKillAfterTheServerAnsweredSendsNoSecondCopy) {
  testing_support::AppFixture f;
  auto state = f.state_ptr();
  auto user = peers().new_user();
  auto conn = peers().conn(user);
  accounts::Account a;
  ASSERT_TRUE(state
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
  ASSERT_TRUE(secrets::set(a.secret_key(), user.password).ok());
  ASSERT_TRUE(app::activate(*state, a.id).ok());

  auto scheduled = f.call("schedule_send", {{"input", {{"to", user.email}, {"cc", ""}, {"subject", "Tik kartą"},
                                                       {"body", "Šis laiškas turi ateiti vieną kartą."}}},
                                            {"runAt", 1}});
  ASSERT_TRUE(scheduled.ok) << scheduled.error;
  auto items = state->db()->list_scheduled().value();
  ASSERT_EQ(items.size(), 1u);
  auto payload = mail::send_input_from_text(items[0].payload);
  ASSERT_TRUE(payload.ok() && payload->message_id) << items[0].payload;
  const std::string message_id = *payload->message_id;

  // A fresh program on the same folder sends it and dies at the worst moment.
  const auto child = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "scheduled_send_child";
  std::vector<std::string> args = {child.string(), f.dir().string(), a.id, user.password};
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << child;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

  // The server has it; the store still shows it claimed.
  int n = 0;
  for (int i = 0; i < 200 && (n = copies(user, message_id)) < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(n, 1);
  items = state->db()->list_scheduled().value();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, mailsync::kSendingKind);

  // The next runs, with the real sender, do not send it again but keep it
  // for the user with a notice that it may have gone out.
  auto titles = std::make_shared<Titles>();
  mailsync::set_notifier(titles);
  mail::install_send_hook();
  auto env = mailsync::loop_env(state);
  mailsync::run_due(env);
  mailsync::run_due(env);
  mailsync::set_notifier(nullptr);
  EXPECT_EQ(titles->titles, (std::vector<std::string>{"Suplanuotas laiškas galėjo būti išsiųstas"}));
  items = state->db()->list_scheduled().value();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, mailsync::kFailedSendKind);
  EXPECT_EQ(mail::send_input_from_text(items[0].payload)->message_id, message_id);

  // A second copy would have had time to arrive by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(copies(user, message_id), 1);
}

}  // namespace
