// The commands of synchronisation, folder filling, snoozing and sending later.
#include "sync/commands.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "gmail/backoff.h"
#include "mail/mailbox.h"
#include "mail/send_input.h"
#include "sync/invites.h"
#include "sync/jobs.h"
#include "sync/scheduled.h"

namespace mailsync {
namespace {

// A hold-back after Gmail refused the rate holds every mailbox back, the
// IMAP ones as well.
Result<db::SyncResult> sync_command(const std::shared_ptr<AppState>& state) {
  const int64_t now = gmail::now_secs();
  // Checked before the mailbox is looked up, so during a hold-back nothing is synchronised,
  // announced or scanned.
  if (auto refusal = gmail::backoff_refusal(now)) return err(*refusal);
  TB_ASSIGN(auto result, mail::mailbox_of(*state)->sync(now));
  announce_new_mail(*state, result.new_mail);
  // Runs as a task of its own, so the reply does not wait for it. The returned flag can be
  // ignored: false only means that a scan is already running.
  start_invite_scan(invite_env(state));
  return result;
}

}  // namespace

void register_commands(app::CommandTable& t) {
  t.add("sync", [](app::Call& c) -> app::Reply {
    // The shared pointer goes in rather than a reference, because the invitation scan still needs
    // the state after this command has replied.
    auto r = sync_command(c.state_ptr);
    if (!r.ok()) return r.take_err();
    return app::Json(r.value());
  });
  t.add("fill_folder", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(auto folder, c.args.text("folder"));
    TB_ASSIGN(auto before, c.args.opt_integer("before"));
    return app::reply(mail::mailbox_of(c.state())->fill(folder, before));
  });
  t.add("snooze_thread", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(auto thread_id, c.args.text("threadId"));
    TB_ASSIGN(auto until, c.args.integer("until"));
    TB_ASSIGN(auto label, c.args.text("label"));
    auto box = active_box(c.state());
    return app::reply(snooze_thread(*box.store, snooze_provider(c.state()), thread_id, until, label));
  });
  t.add("schedule_send", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(auto input, c.args.req<SendInput>("input", mail::send_input_from_json));
    TB_ASSIGN(auto run_at, c.args.integer("runAt"));
    // The stored setting wins; the account's own address is used only when the setting is empty.
    std::string sender = c.state().setting("account_email");
    if (sender.empty()) sender = c.state().account().email;
    return app::reply(schedule_send(*c.state().db(), input, run_at, sender));
  });
  t.add("list_scheduled", [](app::Call& c) -> app::Reply {
    // The rows include failed and interrupted sends, which the loop keeps under kinds of their own
    // instead of removing them.
    TB_ASSIGN(auto items, c.state().db()->list_scheduled());
    app::Json out = app::Json::array();
    for (const auto& s : items) out.push_back(s);
    return out;
  });
  t.add("resend_scheduled", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(auto id, c.args.integer("id"));
    // Carries the item out before replying, through the same claiming and marking as the loop. An
    // interrupted send that the server already shows is finished as delivered instead of going out
    // twice.
    return app::reply(send_again(loop_env(c.state_ptr), id));
  });
  t.add("cancel_scheduled", [](app::Call& c) -> app::Reply {
    TB_ASSIGN(auto id, c.args.integer("id"));
    auto box = active_box(c.state());
    return app::reply(cancel_scheduled(*box.store, snooze_provider(c.state()), id));
  });
}

}  // namespace mailsync
