/*
 * Holds the state the whole program shares and answers questions about the current mailbox. Most
 * accessors go through db() and account(), which first look for an ActingFor on the calling thread
 * and only then read the active mailbox under a lock, so background work can use the same routines
 * for another mailbox. At startup open_state opens the main store, loads the registry and
 * activates the stored mailbox, with the main one as fallback. For AI calls, ai() gathers
 * settings, secrets and the signature state into one config.
 */
#include "app/app_state.h"

#include <algorithm>
#include <array>

#include "platform/events.h"
#include "util/text.h"
#include "secrets/secrets.h"
#include "util/fmt.h"

namespace app {
namespace {

// This list decides where both setting() and set() look. Adding a key moves it to the mailbox's
// store, so a value already saved in the main store is no longer seen from other mailboxes.
constexpr std::array<std::string_view, 6> kMailboxKeys = {"history_id",    "imap_state",    "sig_default",
                                                          "labels_cache",  "account_email", "signature_html"};

struct ProviderRow {
  Provider provider;
  const char* secret;  // nullptr: no key
  bool key_required;
  const char* default_model;
  const char* missing;
};

// Every provider needs a row here, and Anthropic must stay first because row_of falls back to the
// first row. Custom has an optional key, so its message asks for the address instead.
constexpr std::array<ProviderRow, 5> kProviders{{
    {Provider::Anthropic, "anthropic_api_key", true, "claude-haiku-5-5",
     "Nustatymuose → AI įvesk Anthropic API raktą"},
    {Provider::ClaudeCode, nullptr, false, "haiku", ""},
    {Provider::OpenAi, "openai_api_key", true, "gpt-5-mini", "Nustatymuose → AI įvesk OpenAI API raktą"},
    {Provider::Gemini, "gemini_api_key", true, "gemini-2.5-flash", "Nustatymuose → AI įvesk Gemini API raktą"},
    {Provider::Custom, "custom_ai_key", false, "", "Nustatymuose → AI įvesk modelio adresą"},
}};

const ProviderRow& row_of(Provider p) {
  for (const auto& r : kProviders)
    if (r.provider == p) return r;
  return kProviders[0];
}

// Plain-text signature bodies (no "<") become HTML.
std::string plain_to_html(const std::string& body) {
  // "A & B" followed by a line break and "C" becomes "A &amp; B<br>C". The caller passes only
  // bodies without "<", so that character needs no escaping here.
  std::string out;
  out.reserve(body.size() + 16);
  for (char c : body) {
    if (c == '&')
      out += "&amp;";
    else if (c == '\n')
      out += "<br>";
    else
      out += c;
  }
  return out;
}

// The name for the mailbox's own HTML signature: the first label of the
// address's domain in capitals, "Parašas" for an address without "@".
std::string signature_base_name(const std::string& email) {
  auto at = email.find('@');
  if (at == std::string::npos) return "Parašas";
  // The text after the first "@" is cut at a further "@", then at the first dot: the domain
  // mail.example.com gives "MAIL".
  std::string domain = email.substr(at + 1);
  domain = domain.substr(0, domain.find('@'));
  domain = domain.substr(0, domain.find('.'));
  return util::text::upper(domain);
}

}  // namespace

bool is_mailbox_key(std::string_view key) {
  return std::find(kMailboxKeys.begin(), kMailboxKeys.end(), key) != kMailboxKeys.end();
}

// Members are set in the order the class declares them. active_db_ and auth_ therefore read the
// members main_db_ and endpoints_, which are ready by then, and not the parameters, which have
// been moved from.
AppState::AppState(std::filesystem::path dir, db::DbPtr main_db, accounts::Store registry, Endpoints endpoints)
    : dir_(std::move(dir)),
      endpoints_(std::move(endpoints)),
      main_db_(std::move(main_db)),
      active_db_(main_db_),
      accounts_(std::move(registry)),
      auth_(endpoints_),
      jobs_env_(with_defaults({})) {}

// The notifier is made on the first request rather than in the constructor, and kept for later
// calls. The caller gets a copy, so a later set_jobs_env does not change what it holds.
JobsEnv AppState::jobs_env() const {
  std::lock_guard lk(jobs_mu_);
  if (!jobs_env_.notifier) jobs_env_.notifier = platform::make_notifier();
  return jobs_env_;
}

void AppState::set_jobs_env(JobsEnv env) {
  std::lock_guard lk(jobs_mu_);
  jobs_env_ = with_defaults(std::move(env));
}

std::string AppState::main_setting(const std::string& key) const {
  return main_db_->get_setting(key).value_or("");
}

std::string AppState::setting(const std::string& key) const {
  db::DbPtr store = is_mailbox_key(key) ? db() : main_db_;
  return store->get_setting(key).value_or("");
}

// Must choose the store by the same rule as setting(), or a saved value would not be read back.
Status AppState::set(const std::string& key, const std::string& value) {
  db::DbPtr store = is_mailbox_key(key) ? db() : main_db_;
  return store->set_setting(key, value);
}

namespace {
// The innermost ActingFor of this thread; the others hang from it through their outer pointers.
thread_local const ActingFor* t_acting = nullptr;

// Walks from the innermost outward and skips entries for other states, so the latest one made for
// this state wins.
const ActingFor* acting_for(const AppState* state) {
  for (const ActingFor* a = t_acting; a; a = a->outer)
    if (a->state == state) return a;
  return nullptr;
}
}  // namespace

// outer takes the previous head before this object becomes the new one. The objects must end on
// the thread that made them and in reverse order, as local variables do, or the chain would point
// at a dead object.
ActingFor::ActingFor(const AppState& s, accounts::Account a, db::DbPtr st)
    : state(&s), account(std::move(a)), store(std::move(st)), outer(t_acting) {
  t_acting = this;
}

ActingFor::~ActingFor() { t_acting = outer; }

// Returns a shared handle by value, so a caller keeps its store open even if another mailbox is
// activated meanwhile.
db::DbPtr AppState::db() const {
  if (const ActingFor* a = acting_for(this)) return a->store;
  std::shared_lock lk(active_mu_);
  return active_db_;
}

void AppState::set_active_db(db::DbPtr store) {
  std::unique_lock lk(active_mu_);
  active_db_ = std::move(store);
}

Result<db::DbPtr> AppState::open_db(const accounts::Account& account) {
  // The main store is open for the state's whole life and never enters the cache, so forget_db
  // cannot drop it.
  if (account.id == accounts::kMainId) return main_db_;
  // Held while the file is opened, so that two threads asking for the same mailbox end up with one
  // shared store.
  std::lock_guard lk(cache_mu_);
  if (auto it = db_cache_.find(account.id); it != db_cache_.end()) return it->second;
  auto opened = db::Db::open(dir_ / account.db_file);
  if (!opened.ok()) {
    note_store_problem(account, opened.error());
    return opened.take_err();
  }
  // Only a successful open is cached; after a failure the next call tries the file again.
  db_cache_.emplace(account.id, *opened);
  return std::move(opened).value();
}

std::vector<StoreProblem> AppState::store_problems() const {
  std::lock_guard lk(problems_mu_);
  return problems_;
}

void AppState::note_store_problem(const accounts::Account& account, const std::string& reason) {
  StoreProblem p{account.id, account.email.empty() ? account.name : account.email, reason,
                 account.id != accounts::kMainId};
  // The main mailbox's entry may have neither address nor name, so the address in the settings is
  // tried last.
  if (p.mailbox.empty() && account.id == accounts::kMainId) p.mailbox = main_setting("account_email");
  {
    std::lock_guard lk(problems_mu_);
    auto it = std::find_if(problems_.begin(), problems_.end(),
                           [&](const StoreProblem& q) { return q.account_id == account.id; });
    // A known problem only gets its newer reason, and no event is sent again.
    if (it != problems_.end()) {
      it->reason = p.reason;
      return;
    }
    problems_.push_back(std::move(p));
  }
  // Sent after the lock is released, so a listener that calls store_problems() at once does not
  // block on it.
  platform::emit_event("store-problem");
}

void AppState::clear_store_problem(const std::string& id) {
  std::lock_guard lk(problems_mu_);
  std::erase_if(problems_, [&](const StoreProblem& q) { return q.account_id == id; });
}

void AppState::forget_db(const std::string& id) {
  db::DbPtr dropped;  // closed (if last) after the lock is released
  std::lock_guard lk(cache_mu_);
  if (auto it = db_cache_.find(id); it != db_cache_.end()) {
    dropped = std::move(it->second);
    db_cache_.erase(it);
  }
}

// make runs with the lock held, so it must not call account_parts or close_account_parts on this
// state.
std::shared_ptr<AccountParts> AppState::account_parts(const std::function<std::shared_ptr<AccountParts>()>& make) {
  std::lock_guard lk(parts_mu_);
  if (!parts_) parts_ = make();
  return parts_;
}

void AppState::close_account_parts(const std::string& id) {
  std::shared_ptr<AccountParts> parts;
  {
    std::lock_guard lk(parts_mu_);
    parts = parts_;
  }
  if (parts) parts->close(id);  // may log out of a server: not under the lock
}

accounts::Account AppState::account() const {
  if (const ActingFor* a = acting_for(this)) return a->account;
  return read_accounts([](const accounts::Store& s) {
    if (const auto* a = s.get(s.active)) return *a;
    return s.accounts.front();
  });
}

bool AppState::is_imap() const { return account().kind == accounts::Kind::Imap; }

// Joins the server details from the registry with the password from the secret store; either one
// missing ends in an error.
Result<accounts::Conn> AppState::imap() const {
  accounts::Account a = account();
  if (!a.imap) return err("Dėžutė ne IMAP");
  accounts::Conn c;
  c.imap_host = a.imap->imap_host;
  c.imap_port = a.imap->imap_port;
  c.smtp_host = a.imap->smtp_host;
  c.smtp_port = a.imap->smtp_port;
  c.username = a.imap->username;
  auto password = secrets::get(a.secret_key());
  if (!password) return err("Nėra IMAP slaptažodžio – pridėk dėžutę iš naujo");
  c.password = std::move(*password);
  std::string user_name(util::text::trim(main_setting("user_name")));
  // The user's own name from the settings goes before the name of the account.
  c.name = user_name.empty() ? a.name : user_name;
  c.email = a.email;
  return c;
}

Result<std::string> AppState::token() {
  accounts::Account a = account();
  if (a.kind == accounts::Kind::Imap) return err("Ši dėžutė ne Gmail");
  // The client id and secret are shared by all Gmail mailboxes; only the last argument, the
  // account's secret key, tells them apart.
  std::string client_id = main_setting("google_client_id");
  std::string client_secret = secrets::get("google_client_secret").value_or("");
  return auth_.access_token(client_id, client_secret, a.secret_key());
}

void AppState::on_gmail_err(const Err& error) {
  // Other errors, such as a lost connection, say nothing about the token, so it stays cached.
  if (error.kind != ErrKind::auth) return;
  auth_.clear(account().secret_key());
}

Provider AppState::provider() const { return parse_provider(setting("ai_provider")); }

// A stored model is used whatever the provider is. With none stored, Gemini gives
// "gemini-2.5-flash" and Custom gives an empty name.
std::string AppState::model() const {
  std::string stored = main_setting("model");
  if (!stored.empty()) return stored;
  return row_of(provider()).default_model;
}

// Anthropic and ClaudeCode get an empty address here; ai() passes the Anthropic one in a field of
// its own.
std::string AppState::base_url(Provider p) const {
  switch (p) {
    case Provider::OpenAi: return endpoints_.openai_api;
    case Provider::Gemini: return endpoints_.gemini_api;
    case Provider::Custom: return std::string(util::text::trim(main_setting("custom_base_url")));
    case Provider::Anthropic:
    case Provider::ClaudeCode: break;
  }
  return "";
}

Result<AiConfig> AppState::ai(const std::string& feature) const {
  Provider p = provider();
  const ProviderRow& row = row_of(p);
  std::string key;
  if (row.secret) {
    // A pasted key often brings its line end along; a break inside a key
    // would end up in a request header, so such a key is refused.
    key = std::string(util::text::trim(secrets::get(row.secret).value_or("")));
    // An empty key stops only the providers that require one; Custom goes on without it.
    if (row.key_required && key.empty()) return err(row.missing);
    if (key.find_first_of("\r\n") != std::string::npos)
      return err("AI raktas netinkamas (jame yra eilutės lūžis) – įvesk jį iš naujo nustatymuose");
  }
  std::string url = base_url(p);
  if (p == Provider::Custom && url.empty()) return err(row.missing);

  AiConfig c;
  c.feature = feature;
  c.provider = p;
  c.model = model();
  c.api_key = std::move(key);
  c.base_url = std::move(url);
  c.anthropic_api = endpoints_.anthropic_api;
  c.user_name = main_setting("user_name");
  c.summary_lang = setting("summary_lang");
  if (c.summary_lang.empty()) c.summary_lang = "lietuvių";
  c.style_guide = setting("style_guide");
  // Set only when the default signature has visible content. sign_rule then tells the model not to
  // sign, which would otherwise leave the message with two signatures.
  c.signature_marker = util::text::trim(default_signature()).empty() ? "" : kSignatureMarker;
  return c;
}

SignatureList AppState::signature_list() const {
  SignatureList out;
  // A missing or unreadable list counts as empty, so the mailbox's own signature can still be
  // offered.
  out.list = parse_snippets(setting("signatures")).value_or(std::vector<Snippet>{});
  for (auto& s : out.list)
    if (s.body.find('<') == std::string::npos) s.body = plain_to_html(s.body);

  std::string sig_default = setting("sig_default");
  std::string own_html = setting("signature_html");
  out.default_name = sig_default;
  if (!util::text::trim(own_html).empty()) {
    std::string candidate;
    // The mailbox's own signature is matched by its exact body, so one already in the list is
    // reused under its name and not listed twice.
    auto same = std::find_if(out.list.begin(), out.list.end(), [&](const Snippet& s) { return s.body == own_html; });
    if (same != out.list.end()) {
      candidate = same->name;
    } else {
      std::string base = signature_base_name(setting("account_email"));
      auto taken = [&](const std::string& name) {
        return std::any_of(out.list.begin(), out.list.end(), [&](const Snippet& s) { return s.name == name; });
      };
      candidate = base;
      // Names must be unique because the default is found by name: if "MAIL" is taken, "MAIL 2" is
      // tried, then "MAIL 3".
      for (int n = 2; taken(candidate); ++n) candidate = util::fmt("{} {}", base, n);
      out.list.push_back(Snippet{candidate, own_html});
    }
    // A default the user has chosen wins; the mailbox's own signature only fills an empty choice.
    if (sig_default.empty()) out.default_name = candidate;
  }
  bool named = std::any_of(out.list.begin(), out.list.end(),
                           [&](const Snippet& s) { return s.name == out.default_name; });
  // The chosen signature may have been deleted or renamed since, so a name that no longer matches
  // is dropped.
  if (!named) out.default_name.clear();
  return out;
}

std::string AppState::default_signature() const {
  SignatureList sl = signature_list();
  for (const auto& s : sl.list)
    if (s.name == sl.default_name) return s.body;
  return "";
}

Status activate(AppState& state, const std::string& id) {
  // Copies the entry out, so the registry lock is not held while the store file is opened.
  auto entry = state.read_accounts([&](const accounts::Store& s) -> std::optional<accounts::Account> {
    if (const auto* a = s.get(id)) return *a;
    return std::nullopt;
  });
  if (!entry) return err("Tokios dėžutės nėra");
  // Opened before anything is switched: on failure the previous mailbox stays current.
  TB_ASSIGN(db::DbPtr store, state.open_db(*entry));
  state.set_active_db(std::move(store));
  return state.write_accounts([&](accounts::Store& s) {
    s.active = id;
    return s.save(state.dir());
  });
}

std::vector<std::string> my_emails(const AppState& state) {
  std::vector<std::string> out;
  out.push_back(state.setting("account_email"));
  out.push_back(state.main_db()->get_setting("account_email").value_or(""));
  state.read_accounts([&](const accounts::Store& s) {
    for (const auto& a : s.accounts) out.push_back(a.email);
    return 0;
  });
  std::vector<std::string> lowered;
  for (const auto& e : out)
    if (!e.empty()) lowered.push_back(util::text::lower(e));
  // Sorting comes after lowering the case and before unique, which drops only neighbouring equals;
  // spellings that differ in case thus become one.
  std::sort(lowered.begin(), lowered.end());
  lowered.erase(std::unique(lowered.begin(), lowered.end()), lowered.end());
  return lowered;
}

Status update_account(AppState& state, std::string_view id, const accounts::Edit& edit) {
  return accounts::update_account(state.accounts_mu_, state.accounts_, state.dir_, id, edit);
}

Result<std::shared_ptr<AppState>> open_state(const std::filesystem::path& dir, Endpoints endpoints, bool check_files) {
  // Set before anything else, so that later secret lookups go to this folder's file.
  secrets::set_file(dir / "secrets.json");
  TB_ASSIGN(db::DbPtr main_db, db::Db::open(dir / accounts::kMainDbFile));
  auto state = std::make_shared<AppState>(dir, std::move(main_db), accounts::Store::load(dir), std::move(endpoints));
  // A copy taken before activation, so it still names the stored mailbox after a fallback to the
  // main one.
  const auto registry = state->registry();
  if (check_files) {
    // The main store stays in use whatever its check says: it holds the
    // settings, and nothing can stand in for it.
    if (Status checked = state->main_db()->quick_check(); !checked.ok()) {
      // If the registry has no main entry, one with just the id is enough to report the problem.
      accounts::Account main;
      main.id = accounts::kMainId;
      if (const auto* entry = registry.get(accounts::kMainId)) main = *entry;
      state->note_store_problem(main, checked.error());
    }
  }
  Status activated = activate(*state, registry.active);
  // The main store was already checked above, so only another mailbox's store is checked here.
  if (activated.ok() && check_files && registry.active != accounts::kMainId) {
    if (Status checked = state->db()->quick_check(); !checked.ok()) {
      state->note_store_problem(state->account(), checked.error());
      // Dropped from the cache so that a later open_db opens the file afresh instead of handing
      // out the failed store.
      state->forget_db(registry.active);
      // Turns the successful activation into a failure, which leads to the fallback below.
      activated = checked;
    }
  }
  if (!activated.ok()) (void)activate(*state, accounts::kMainId);
  return state;
}

}  // namespace app
