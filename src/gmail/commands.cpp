/*
 * Signs Gmail mailboxes in and out and ties each sign-in to an account entry. Both sign-in paths
 * keep one order: google_login, then the refresh token into secrets and the tokens into
 * state.auth() under the same secret key, and last the address into the settings and the entry.
 * add_gmail_account must first find or create the entry, since the key comes from it.
 */
#include "gmail/commands.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/mailboxes.h"
#include "gmail/client.h"
#include "gmail/signin.h"
#include "util/text.h"
#include "secrets/secrets.h"
#include "util/fmt.h"

namespace gmail {

Result<std::string> login(app::AppState& state) {
  const accounts::Account account = state.account();
  // Checked before google_login, so the user of an IMAP mailbox is not led through a sign-in that
  // could not be used.
  if (account.kind != accounts::Kind::Gmail) return err("Ši dėžutė ne Gmail");
  TB_ASSIGN(SignIn signin, google_login(state));
  const std::string key = account.secret_key();
  if (signin.tokens.refresh_token) TB_TRY(secrets::set(key, *signin.tokens.refresh_token));
  state.auth().store(key, signin.tokens);
  TB_TRY(state.set("account_email", signin.email));
  TB_TRY(app::update_account(state, account.id, accounts::SetEmail{signin.email}));
  return signin.email;
}

Result<std::string> add_gmail_account(app::AppState& state) {
  TB_ASSIGN(SignIn signin, google_login(state));
  const std::string& email = signin.email;
  const std::string main_email = state.main_db()->get_setting("account_email").value_or("");

  // Addresses are compared without regard to ASCII case. The main entry is also matched through
  // the "account_email" setting of the main database, and it is taken when that setting is empty.
  std::optional<std::string> id = state.read_accounts([&](const accounts::Store& s) -> std::optional<std::string> {
    for (const auto& a : s.accounts) {
      if (a.kind != accounts::Kind::Gmail) continue;
      if (util::text::iequals_ascii(a.email, email)) return a.id;
      if (a.id == accounts::kMainId && (main_email.empty() || util::text::iequals_ascii(main_email, email))) return a.id;
    }
    return std::nullopt;
  });
  if (!id) {
    auto added = state.write_accounts([&](accounts::Store& s) -> Result<std::string> {
      accounts::Account a;
      a.id = s.new_id();
      a.kind = accounts::Kind::Gmail;
      a.email = email;
      a.db_file = util::fmt("dezute-{}.sqlite3", a.id);
      s.accounts.push_back(a);
      TB_TRY(s.save(state.dir()));
      return a.id;
    });
    TB_ASSIGN(std::string new_id, std::move(added));
    id = new_id;
  }
  // Copies the entry out, so nothing points into the store after the callback. It can be absent if
  // the mailbox was removed in the meantime.
  auto entry = state.read_accounts([&](const accounts::Store& s) -> std::optional<accounts::Account> {
    const accounts::Account* a = s.get(*id);
    return a ? std::optional<accounts::Account>(*a) : std::nullopt;
  });
  if (!entry) return err("Dėžutė dingo");

  const std::string key = entry->secret_key();
  if (signin.tokens.refresh_token) TB_TRY(secrets::set(key, *signin.tokens.refresh_token));
  state.auth().store(key, signin.tokens);
  // The tokens are stored by now, so the mailbox has them when it becomes current. Activation must
  // precede state.set, which takes no mailbox id.
  TB_TRY(app::activate(state, entry->id));
  TB_TRY(state.set("account_email", email));
  TB_TRY(app::update_account(state, entry->id, accounts::SetEmail{email}));
  return email;
}

Status logout(app::AppState& state) {
  const accounts::Account account = state.account();
  if (account.id != accounts::kMainId) return app::remove_account(state, account.id);
  secrets::remove(account.secret_key());
  state.auth().clear(account.secret_key());
  // Clearing the cache keeps scheduled sends and snoozes; signing out drops
  // them with the mail, as they can no longer be carried out.
  TB_TRY(state.db()->clear_messages());
  TB_TRY(state.db()->clear_scheduled());
  // The old id marks a point in the history of mail that has just been cleared, so it must not
  // serve as a later start.
  TB_TRY(state.set("history_id", ""));
  TB_TRY(state.set("account_email", ""));
  return app::update_account(state, account.id, accounts::ClearEmail{});
}

Result<std::string> import_gmail_signature(app::AppState& state) {
  const accounts::Account account = state.account();
  if (account.kind != accounts::Kind::Gmail)
    return err("Importuoti galima tik iš Gmail dėžutės – IMAP dėžutei įklijuok parašo HTML");
  const std::string address = state.setting("account_email");
  TB_ASSIGN(std::string token, state.token());
  auto sig = signature({state.endpoints().gmail_api, token}, address);
  // An auth error is reported to the state before a token is requested again, and the call is
  // repeated once. Other errors, and a second auth error, go to the caller.
  if (!sig.ok() && sig.kind() == ErrKind::auth) {
    state.on_gmail_err(sig.take_err());
    TB_ASSIGN(std::string fresh, state.token());
    sig = signature({state.endpoints().gmail_api, fresh}, address);
  }
  TB_ASSIGN(std::string html, std::move(sig));
  // Only the test trims: a signature of mere whitespace counts as unset, while any other is
  // returned unchanged.
  if (util::text::trim(html).empty()) return err("Gmail'e parašas nenustatytas");
  return html;
}

void register_commands(app::CommandTable& t) {
  t.add("login", [](app::Call& c) { return app::reply(login(c.state())); });
  t.add("logout", [](app::Call& c) { return app::reply(logout(c.state())); });
  t.add("add_gmail_account", [](app::Call& c) { return app::reply(add_gmail_account(c.state())); });
  t.add("import_gmail_signature", [](app::Call& c) { return app::reply(import_gmail_signature(c.state())); });
}

}  // namespace gmail
