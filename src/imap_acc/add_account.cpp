/*
 * Reads the settings of an IMAP/SMTP mailbox from JSON, proves them against both servers and turns
 * them into a registered, active account. An address already held as an IMAP account is only
 * activated. A new one is tested first, then saved in the account list, given its secret and
 * activated, in that order. A failure of one of the last steps passes through one undo routine,
 * which takes the account out again and hands back the first error.
 */
#include "imap_acc/add_account.h"

#include "accounts/accounts.h"
#include "app/app_state.h"
#include "app/json_in.h"
#include "db/files.h"
#include "util/text.h"
#include "imap_acc/session.h"
#include "smtp/smtp.h"
#include "secrets/secrets.h"
#include "util/fmt.h"

namespace ji = app::json_in;

namespace imap_acc {

namespace {

Result<std::uint16_t> port(const ji::json& v) {
  if (!v.is_number_integer() && !v.is_number_unsigned()) return ji::mismatch(v, "u16");
  // A JSON integer without a minus sign is held as unsigned, so it is compared as such; a negative
  // one takes the signed branch. 0 and 65535 pass, while 65536 and -1 give the error.
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > 65535 : (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 65535))
    return err(util::fmt("invalid value: {}, expected u16", ji::describe(v)));
  return static_cast<std::uint16_t>(v.get<std::int64_t>());
}

Result<std::string> text_or_empty(const ji::Object& obj, std::string_view key) {
  // Only an absent key counts as empty; one that is present must still pass ji::text, and its
  // error goes to the caller.
  auto it = obj.raw().find(std::string(key));
  if (it == obj.raw().end()) return std::string();
  return ji::text(*it);
}

}  // namespace

Result<ImapInput> imap_input_from_json(const nlohmann::ordered_json& v) {
  TB_ASSIGN(auto obj, ji::Object::of(v));
  ImapInput in;
  TB_ASSIGN(in.email, obj.text("email"));
  TB_ASSIGN(in.name, text_or_empty(obj, "name"));
  TB_ASSIGN(in.imap_host, obj.text("imap_host"));
  TB_ASSIGN(in.imap_port, obj.req<std::uint16_t>("imap_port", port));
  TB_ASSIGN(in.smtp_host, obj.text("smtp_host"));
  TB_ASSIGN(in.smtp_port, obj.req<std::uint16_t>("smtp_port", port));
  TB_ASSIGN(in.username, text_or_empty(obj, "username"));
  TB_ASSIGN(in.password, obj.text("password"));
  return in;
}

Status test(const accounts::Conn& conn) {
  // The worker gets its own copy of the connection data. SMTP is tried only after IMAP login and
  // SELECT have succeeded, so the first error met is the one reported.
  return blocking([conn]() -> Status {
    TB_ASSIGN(auto session, connect(conn));
    auto box = session.select("INBOX");
    if (!box.ok()) return err(box);
    logout(session);
    return smtp::smtp_test(conn);
  });
}

Result<std::string> add_imap_account(app::AppState& state, const ImapInput& in) {
  const std::string email(util::text::trim_ascii(in.email));
  if (email.empty() || email.find('@') == std::string::npos) return err("Neteisingas el. pašto adresas");

  // The same address added again is the mailbox already there: it becomes
  // current, and no second one is made.
  auto existing = state.read_accounts([&](const accounts::Store& s) -> std::optional<accounts::Account> {
    for (const auto& a : s.accounts)
      if (a.kind == accounts::Kind::Imap && util::text::iequals_ascii(util::text::trim_ascii(a.email), email)) return a;
    return std::nullopt;
  });
  if (existing) {
    TB_TRY(app::activate(state, existing->id));
    return existing->email;
  }

  accounts::ImapConfig cfg;
  cfg.imap_host = util::text::trim_ascii(in.imap_host);
  cfg.imap_port = in.imap_port;
  cfg.smtp_host = util::text::trim_ascii(in.smtp_host);
  cfg.smtp_port = in.smtp_port;
  cfg.username = util::text::trim_ascii(in.username);
  if (cfg.username.empty()) cfg.username = email;

  accounts::Conn conn;
  conn.imap_host = cfg.imap_host;
  conn.imap_port = cfg.imap_port;
  conn.smtp_host = cfg.smtp_host;
  conn.smtp_port = cfg.smtp_port;
  conn.username = cfg.username;
  conn.password = in.password;
  conn.email = email;
  conn.name = in.name;
  // Nothing has been registered or stored yet, so a refused login needs no undoing.
  TB_TRY(test(conn));

  // Read before the new account is activated, as undo needs it to switch back.
  const std::string previous = state.read_accounts([](const accounts::Store& s) { return s.active; });
  accounts::Account account;
  auto added = state.write_accounts([&](accounts::Store& s) -> Status {
    account.id = s.new_id();
    account.kind = accounts::Kind::Imap;
    account.email = email;
    account.name = util::text::trim_ascii(in.name);
    account.db_file = util::fmt("dezute-{}.sqlite3", account.id);
    account.imap = cfg;
    s.accounts.push_back(account);
    auto saved = s.save(state.dir());
    // Keeps the list in memory equal to the saved one: the account was pushed last, so pop_back
    // removes just that one.
    if (!saved.ok()) s.accounts.pop_back();
    return saved;
  });
  TB_TRY(added);

  // From here on a failure takes the half-made mailbox out again.
  bool activated = false;
  auto undo = [&](Err e) -> Err {
    // Switching back comes first, while the new account is still listed; its files go last, after
    // the database is forgotten and the account's parts are closed. Errors of these steps are
    // dropped so that the caller sees the one that started the undo.
    if (activated) (void)app::activate(state, previous);
    (void)secrets::remove(account.secret_key());
    (void)state.write_accounts([&](accounts::Store& s) {
      std::erase_if(s.accounts, [&](const accounts::Account& a) { return a.id == account.id; });
      return s.save(state.dir());
    });
    state.forget_db(account.id);
    state.close_account_parts(account.id);
    db::remove_store_files(state.dir() / account.db_file);
    return e;
  };

  bool listed = state.read_accounts([&](const accounts::Store& s) { return s.get(account.id) != nullptr; });
  if (!listed) return err("Dėžutė dingo");
  if (auto s = secrets::set(account.secret_key(), in.password); !s.ok()) return undo(s.take_err());
  if (auto s = app::activate(state, account.id); !s.ok()) return undo(s.take_err());
  activated = true;
  if (auto s = state.set("account_email", email); !s.ok()) return undo(s.take_err());
  return email;
}

}  // namespace imap_acc
