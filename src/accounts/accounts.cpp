/*
 * Turns the mailbox registry into JSON text and back, and keeps that text on disk. Reading is
 * strict: the small readers throw Bad at the first wrong member, and parse turns that into an
 * error result. load swallows the error and hands back a repaired registry, while save parses the
 * old file again to decide whether it needs a backup before it is replaced. update_account takes
 * the write lock itself; whoever calls save directly must already hold it.
 */
#include "accounts/accounts.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "util/fmt.h"
#include "util/json_strict.h"

namespace accounts {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// 16 MiB (16 × 1,048,576 bytes). Both load and save pass this limit, so they agree on which files
// can be read.
constexpr std::size_t kMaxFileBytes = std::size_t(16) << 20;

struct Bad {};  // thrown inside parse() only, turned into an error there

// The reference points into `obj`, which must outlive it.
const json& member(const json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) throw Bad{};
  return *it;
}

std::string text_of(const json& v) {
  if (!v.is_string()) throw Bad{};
  return v.get<std::string>();
}

std::string required_text(const json& obj, const char* name) { return text_of(member(obj, name)); }

std::uint16_t port_of(const json& obj, const char* name) {
  const json& v = member(obj, name);
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n <= 65535) return static_cast<std::uint16_t>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0 && n <= 65535) return static_cast<std::uint16_t>(n);
  }
  throw Bad{};
}

ImapConfig imap_of(const json& v) {
  if (!v.is_object()) throw Bad{};
  ImapConfig c;
  c.imap_host = required_text(v, "imap_host");
  c.imap_port = port_of(v, "imap_port");
  c.smtp_host = required_text(v, "smtp_host");
  c.smtp_port = port_of(v, "smtp_port");
  c.username = required_text(v, "username");
  return c;
}

// "name" may be missing but not null; "imap" may be either. The kind and the server settings are
// read independently, so neither implies the other here.
Account account_of(const json& v) {
  if (!v.is_object()) throw Bad{};
  Account a;
  a.id = required_text(v, "id");
  auto kind = parse_kind(required_text(v, "kind"));
  if (!kind) throw Bad{};
  a.kind = *kind;
  a.email = required_text(v, "email");
  if (auto it = v.find("name"); it != v.end()) a.name = text_of(*it);
  a.db_file = required_text(v, "db_file");
  if (auto it = v.find("imap"); it != v.end() && !it->is_null()) a.imap = imap_of(*it);
  return a;
}

// "main" has to be added before `active` is checked, because the fallback points at it. An empty
// registry comes out as one Gmail account that is also the active one.
Store repaired(Store s) {
  if (!s.get(kMainId)) {
    Account main;
    main.id = kMainId;
    main.kind = Kind::Gmail;
    main.db_file = kMainDbFile;
    s.accounts.insert(s.accounts.begin(), std::move(main));
  }
  if (!s.get(s.active)) s.active = kMainId;
  return s;
}

}  // namespace

std::string_view kind_name(Kind kind) { return kind == Kind::Imap ? "imap" : "gmail"; }

std::optional<Kind> parse_kind(std::string_view text) {
  if (text == "gmail") return Kind::Gmail;
  if (text == "imap") return Kind::Imap;
  return std::nullopt;
}

// These texts are lookup keys, so changing them would orphan stored credentials. Gmail "a1" gives
// "google_refresh_token:a1", and Gmail "main" has no suffix. Imap is tested first, so an Imap
// "main" gives "imap_password:main".
std::string Account::secret_key() const {
  if (kind == Kind::Imap) return util::fmt("imap_password:{}", id);
  if (id == kMainId) return "google_refresh_token";
  return "google_refresh_token:" + id;
}

const Account* Store::get(std::string_view id) const {
  for (const auto& a : accounts)
    if (a.id == id) return &a;
  return nullptr;
}

// The pointer goes stale once `accounts` grows or shrinks.
Account* Store::get(std::string_view id) {
  for (auto& a : accounts)
    if (a.id == id) return &a;
  return nullptr;
}

// With "main" and "a2" listed, n starts at 2, "a2" is taken and "a3" is returned.
std::string Store::new_id() const {
  for (std::size_t n = accounts.size();; ++n) {
    std::string id = util::fmt("a{}", n);
    if (!get(id)) return id;
  }
}

Result<Store> parse(std::string_view text) {
  auto doc = util::parse_json_strict(text);
  if (!doc.ok()) return doc.take_err();
  try {
    const json& root = *doc;
    if (!root.is_object()) throw Bad{};
    Store s;
    s.active = required_text(root, "active");
    const json& list = member(root, "accounts");
    if (!list.is_array()) throw Bad{};
    for (const auto& v : list) s.accounts.push_back(account_of(v));
    return s;
  } catch (const Bad&) {
    // Bad does not derive from std::exception, so it needs its own handler; the next one takes the
    // library's errors.
    return err("netinkamas paskyrų failas");
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

// Equal registries must give equal bytes, because save compares them. The ordered type keeps
// members in the order they are assigned.
std::string to_text(const Store& store) {
  ordered list = ordered::array();
  for (const auto& a : store.accounts) {
    ordered o;
    o["id"] = a.id;
    o["kind"] = std::string(kind_name(a.kind));
    o["email"] = a.email;
    o["name"] = a.name;
    o["db_file"] = a.db_file;
    if (a.imap) {
      ordered i;
      i["imap_host"] = a.imap->imap_host;
      i["imap_port"] = a.imap->imap_port;
      i["smtp_host"] = a.imap->smtp_host;
      i["smtp_port"] = a.imap->smtp_port;
      i["username"] = a.imap->username;
      o["imap"] = std::move(i);
    } else {
      o["imap"] = nullptr;
    }
    list.push_back(std::move(o));
  }
  ordered root;
  root["active"] = store.active;
  root["accounts"] = std::move(list);
  // Invalid UTF-8 is replaced here; the default handler would throw.
  return root.dump(2, ' ', false, ordered::error_handler_t::replace);
}

Store Store::load(const std::filesystem::path& dir) {
  Store s;
  if (auto text = platform::read_file(dir / kFileName, kMaxFileBytes)) {
    auto parsed = parse(*text);
    if (parsed.ok()) s = std::move(parsed).value();
  }
  return repaired(std::move(s));
}

Status Store::save(const std::filesystem::path& dir) const {
  auto path = dir / kFileName;
  std::string bytes = to_text(*this);
  // One bad byte must not silently drop every other mailbox: keep a file we
  // could not read before replacing it.
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0) {
    auto old = platform::read_file(path, kMaxFileBytes);
    // Each start saves the active mailbox it has just read: unchanged
    // bytes are not written and flushed again while the window waits.
    if (old && *old == bytes) return ok();
    // A file that parses is replaced without a backup.
    if (!old || !parse(*old).ok()) platform::keep_backup(path, std::nullopt);
  }
  if (auto f = platform::replace_file(path, platform::tmp_sibling(path), bytes, std::nullopt))
    return err(f->text);
  return ok();
}

// The lock is held through the save, so the caller must not already hold it.
Status update_account(std::shared_mutex& lock, Store& store, const std::filesystem::path& dir,
                      std::string_view id, const Edit& edit) {
  std::unique_lock guard(lock);
  if (Account* a = store.get(id)) {
    if (auto* set = std::get_if<SetEmail>(&edit))
      a->email = set->email;
    else
      a->email.clear();
  }
  return store.save(dir);
}

}  // namespace accounts
