/*
 * Lists, switches and removes mailboxes, and binds these operations to their commands. The account
 * list is read and changed through callbacks passed to the state, while the active mailbox changes
 * through activate. Removal starts with the secret and ends with the store files, and a failed
 * switch or save ends it before those files are deleted.
 */
#include "app/mailboxes.h"

#include <algorithm>
#include <optional>

#include "db/usage_buffer.h"
#include "db/files.h"
#include "secrets/secrets.h"

namespace app {

AccountsInfo list_accounts(const AppState& state) {
  std::string main_email = state.main_db()->get_setting("account_email").value_or("");
  return state.read_accounts([&](const accounts::Store& s) {
    AccountsInfo out;
    out.active = s.active;
    for (const auto& a : s.accounts) {
      bool is_main = a.id == accounts::kMainId;
      // A main mailbox with no address in the settings is left out once another exists; as the
      // only entry it stays, so the list is not emptied.
      if (is_main && main_email.empty() && s.accounts.size() >= 2) continue;
      std::string email = is_main && a.email.empty() ? main_email : a.email;
      out.accounts.push_back(AccountInfo{a.id, std::string(accounts::kind_name(a.kind)), email, a.name});
    }
    return out;
  });
}

Status switch_account(AppState& state, const std::string& id) {
  db::flush_usage(*state.main_db());
  return activate(state, id);
}

Status remove_account(AppState& state, const std::string& id) {
  if (id == accounts::kMainId) return err("Pagrindinę dėžutę galima tik atjungti (Nustatymai → Paskyra)");
  // Copied out, because the erase below destroys the listed account while its db_file is still
  // needed afterwards.
  auto entry = state.read_accounts([&](const accounts::Store& s) -> std::optional<accounts::Account> {
    if (const auto* a = s.get(id)) return *a;
    return std::nullopt;
  });
  if (!entry) return err("Tokios dėžutės nėra");

  std::string key = entry->secret_key();
  secrets::remove(key);
  state.auth().clear(key);

  // When the mailbox being removed is active, the main one takes over before its database and
  // other parts are let go.
  if (state.account().id == id) TB_TRY(activate(state, accounts::kMainId));
  state.forget_db(id);
  state.close_account_parts(id);

  TB_TRY(state.write_accounts([&](accounts::Store& s) {
    s.accounts.erase(std::remove_if(s.accounts.begin(), s.accounts.end(),
                                    [&](const accounts::Account& a) { return a.id == id; }),
                     s.accounts.end());
    return s.save(state.dir());
  }));

  // Last, because a failed save returns above and the store files then stay.
  db::remove_store_files(state.dir() / entry->db_file);
  return ok();
}

void to_json(Json& j, const AccountInfo& a) {
  j = Json::object();
  j["id"] = a.id;
  j["kind"] = a.kind;
  j["email"] = a.email;
  j["name"] = a.name;
}

void to_json(Json& j, const AccountsInfo& a) {
  j = Json::object();
  j["active"] = a.active;
  j["accounts"] = a.accounts;
}

void register_mailbox_commands(CommandTable& t) {
  t.add("list_accounts", [](Call& c) -> Reply { return Json(list_accounts(c.state())); });
  t.add("switch_account", [](Call& c) -> Reply {
    TB_ASSIGN(auto id, c.args.text("id"));
    return reply(switch_account(c.state(), id));
  });
  t.add("remove_account", [](Call& c) -> Reply {
    TB_ASSIGN(auto id, c.args.text("id"));
    return reply(remove_account(c.state(), id));
  });
}

}  // namespace app
