#pragma once
// The one application state: the data folder, the main store, the current
// mailbox's store, a cache of other mailboxes' stores, the account registry
// and the access-token cache, with the accessors every module reads them by.
//
// Locks: the active store handle and the registry each sit behind a
// reader-writer lock, the store cache behind a mutex (held while a store is
// first opened), the accounts' parts behind a mutex of their own (held only
// to make or hand out the holder); the token cache locks itself. No accessor
// holds two of them at once, and none is held during a store statement or
// network work.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/accounts.h"
#include "app/account_parts.h"
#include "app/ai_config.h"
#include "app/jobs_env.h"
#include "app/snippet.h"
#include "auth/auth_state.h"
#include "db/db.h"
#include "accounts/conn.h"
#include "platform/endpoints.h"
#include "util/result.h"

namespace app {

// The six setting keys that belong to the current mailbox's store.
bool is_mailbox_key(std::string_view key);

// A mailbox whose store cannot be used, as the window tells of it.
struct StoreProblem {
  std::string account_id;
  std::string mailbox;  // the address, else the name, for the notice
  std::string reason;   // the store's message
  bool can_rebuild = false;  // every mailbox but "main"
  bool operator==(const StoreProblem&) const = default;
};

struct SignatureList {
  std::vector<Snippet> list;  // bodies in HTML
  std::string default_name;   // possibly empty
};

class AppState {
 public:
  // `main_db` is the store of mailbox "main"; it is also the first active store.
  AppState(std::filesystem::path dir, db::DbPtr main_db, accounts::Store registry, Endpoints endpoints = {});
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  const Endpoints& endpoints() const { return endpoints_; }
  const db::DbPtr& main_db() const { return main_db_; }
  auth::AuthState& auth() { return auth_; }

  // Settings, routed: the mailbox keys to the current mailbox's store, every
  // other key to the main store. A missing key reads as "".
  std::string setting(const std::string& key) const;
  Status set(const std::string& key, const std::string& value);

  // The current mailbox's store (on a thread acting for a mailbox, its store).
  db::DbPtr db() const;
  // The store of a given mailbox, opened on first use and then shared. A
  // store that cannot be opened is noted as a store problem.
  Result<db::DbPtr> open_db(const accounts::Account& account);
  // Drops a mailbox's store from the cache (its removal).
  void forget_db(const std::string& id);
  // Makes `store` the current mailbox's store (see `activate`).
  void set_active_db(db::DbPtr store);

  // The accounts' parts, made by `make` on the first call and the same
  // holder from then on, for the state's life.
  std::shared_ptr<AccountParts> account_parts(const std::function<std::shared_ptr<AccountParts>()>& make);
  // Closes what a removed account keeps (nothing when no part was made).
  void close_account_parts(const std::string& id);

  // A copy of the current mailbox's registry entry (the first entry when the
  // active id names none; on a thread acting for a mailbox, that one).
  accounts::Account account() const;
  bool is_imap() const;
  // "Dėžutė ne IMAP", "Nėra IMAP slaptažodžio – pridėk dėžutę iš naujo".
  Result<accounts::Conn> imap() const;
  // A Gmail access token of the current mailbox; "Ši dėžutė ne Gmail" for IMAP.
  Result<std::string> token();
  // After a Gmail error: a refused sign-in (HTTP 401) drops the mailbox's
  // cached access token.
  void on_gmail_err(const Err& error);

  Provider provider() const;
  std::string model() const;
  std::string base_url(Provider provider) const;
  // The configuration of one AI call, or the missing-key message.
  Result<AiConfig> ai(const std::string& feature) const;

  // What background work reaches beyond the state (see jobs_env.h), never
  // with an empty member: the notifier is the desktop's unless one was set.
  JobsEnv jobs_env() const;
  // Replaces it; empty members get their defaults (`with_defaults`).
  void set_jobs_env(JobsEnv env);

  // The stores that cannot be used, in the order they were found; a
  // mailbox is listed once, with its latest reason. A new entry is told to
  // the page ("store-problem").
  std::vector<StoreProblem> store_problems() const;
  void note_store_problem(const accounts::Account& account, const std::string& reason);
  void clear_store_problem(const std::string& id);

  SignatureList signature_list() const;
  std::string default_signature() const;

  // The registry, under its reader-writer lock: `f` gets the registry and
  // runs with the lock held, so it must be short and do no store or network
  // work. Callers copy what they need.
  template <class F>
  auto read_accounts(F&& f) const {
    std::shared_lock lk(accounts_mu_);
    return f(static_cast<const accounts::Store&>(accounts_));
  }
  template <class F>
  auto write_accounts(F&& f) {
    std::unique_lock lk(accounts_mu_);
    return f(accounts_);
  }
  accounts::Store registry() const {
    return read_accounts([](const accounts::Store& s) { return s; });
  }

 private:
  friend Status update_account(AppState&, std::string_view, const accounts::Edit&);

  std::string main_setting(const std::string& key) const;

  const std::filesystem::path dir_;
  const Endpoints endpoints_;
  const db::DbPtr main_db_;

  mutable std::shared_mutex active_mu_;
  db::DbPtr active_db_;

  std::mutex cache_mu_;
  std::map<std::string, db::DbPtr> db_cache_;

  std::mutex parts_mu_;
  std::shared_ptr<AccountParts> parts_;

  mutable std::shared_mutex accounts_mu_;
  accounts::Store accounts_;

  auth::AuthState auth_;

  mutable std::mutex jobs_mu_;
  mutable JobsEnv jobs_env_;

  mutable std::mutex problems_mu_;
  std::vector<StoreProblem> problems_;
};

// Work for a mailbox that may not be the one shown (the background loop's
// due sends and snooze returns): while it lives, account() and db(), and so
// every routine built on them (imap(), token(), the mailbox keys of
// setting(), the mailbox of a command), answer for `account` and `store` on
// the calling thread only; the window's current mailbox is left as it is.
// Work it hands to other threads must take what it needs first.
class ActingFor {
 public:
  ActingFor(const AppState& state, accounts::Account account, db::DbPtr store);
  ~ActingFor();
  ActingFor(const ActingFor&) = delete;
  ActingFor& operator=(const ActingFor&) = delete;

  const AppState* state;
  const accounts::Account account;
  const db::DbPtr store;
  const ActingFor* outer;
};

// Makes the mailbox `id` current and saves the registry with it as active.
// "Tokios dėžutės nėra" for an unknown id; a store that cannot be opened
// gives its message, and nothing changes.
Status activate(AppState& state, const std::string& id);

// The user's own addresses: lower case, sorted, each once, never empty.
std::vector<std::string> my_emails(const AppState& state);

// Applies a sign-in or sign-out edit to a registry entry and saves the registry.
Status update_account(AppState& state, std::string_view id, const accounts::Edit& edit);

// The state over a data folder, as the setup step builds it (the folder must
// exist): sets the secrets file, opens the main store (its message on
// failure), loads the registry, and makes the stored active mailbox current,
// falling back to "main". With `check_files` (the run before did not end as
// it should) the main store's and the current store's files are checked
// first; a current store that fails is treated as one that cannot be
// opened (noted, and "main" becomes current).
Result<std::shared_ptr<AppState>> open_state(const std::filesystem::path& dir, Endpoints endpoints = {},
                                             bool check_files = false);

}  // namespace app

using app::AppState;
