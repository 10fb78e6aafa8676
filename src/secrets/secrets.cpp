#include "secrets/secrets.h"

#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "secrets/testing.h"
#include "secrets/vault.h"
#include "util/fmt.h"

namespace secrets {
namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxFileBytes = std::size_t(16) << 20;

// Lock order: g_lock, then g_cache_mu. The mode and the file path have their
// own small locks so that the storage report can ask for the mode alone.
std::mutex g_lock;
std::mutex g_cache_mu;
std::optional<Map> g_cache;
// In vault mode: the file holds secrets the vault item may lack (a vault
// write failed); the next vault write that succeeds empties it.
bool g_file_holds_secrets = false;

std::mutex g_file_mu;
std::optional<std::filesystem::path> g_file;

std::mutex g_mode_mu;
std::optional<bool> g_mode;
std::optional<bool> g_forced_mode;

Vault* g_vault = nullptr;

Vault& vault() { return g_vault ? *g_vault : system_vault(); }

bool is_marker(const std::string& key) { return key.rfind("__", 0) == 0; }

// Put into the file by a vault write that fell back to it: the file's values
// are then newer than the vault item's and win when the two are merged.
constexpr const char* kFallbackMark = "__vault_fallback__";

std::string marker_of(const std::string& key) { return kMarkerPrefix + key; }

std::optional<std::filesystem::path> file_path() {
  std::lock_guard g(g_file_mu);
  return g_file;
}

// A JSON object whose members are all strings; anything else is nothing.
std::optional<Map> parse_map(const std::string& text) {
  try {
    json doc = json::parse(text);
    if (!doc.is_object()) return std::nullopt;
    Map m;
    for (auto& [k, v] : doc.items()) {
      if (!v.is_string()) return std::nullopt;
      m[k] = v.get<std::string>();
    }
    return m;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

json to_json(const Map& m) {
  json o = json::object();
  for (const auto& [k, v] : m) o[k] = v;
  return o;
}

std::string compact(const Map& m) {
  return to_json(m).dump(-1, ' ', false, json::error_handler_t::replace);
}

Map without_markers(const Map& m) {
  Map out;
  for (const auto& [k, v] : m)
    if (!is_marker(k)) out.emplace(k, v);
  return out;
}

Map load_file() {
  auto path = file_path();
  if (!path) return {};
  auto text = platform::read_file(*path, kMaxFileBytes);
  if (!text) return {};
  return parse_map(*text).value_or(Map{});
}

Status save_file(const Map& m) {
  auto path = file_path();
  if (!path) return err("Slaptų duomenų failas neinicializuotas");
  std::string bytes = to_json(m).dump(2, ' ', false, json::error_handler_t::replace);
  // A file we could not read would otherwise be lost with every secret in it.
  std::error_code ec;
  if (std::filesystem::is_regular_file(*path, ec) && std::filesystem::file_size(*path, ec) > 0) {
    auto old = platform::read_file(*path, kMaxFileBytes);
    if (!old || !parse_map(*old)) platform::keep_backup(*path, mode_t(0600));
  }
  auto failure = platform::replace_file(*path, platform::tmp_sibling(*path), bytes, mode_t(0600));
  if (!failure) return ok();
  if (failure->step == platform::WriteStep::Write) return err(failure->text);
  return err(util::fmt("Nepavyko išsaugoti raktų: {}", failure->text));
}

// The vault item's map; a text that is no object of strings reads as empty.
struct VaultMap {
  VaultStatus status;
  Map map;
};

VaultMap vault_read(const char* service) {
  VaultRead r = vault().read(service, kVaultAccount);
  if (r.status != VaultStatus::Found) return {r.status, {}};
  return {VaultStatus::Found, parse_map(r.data).value_or(Map{})};
}

bool vault_write(const Map& m) { return vault().write(kService, kVaultAccount, compact(m)); }

// What load() found: the map and whether it came from the vault side. When
// the vault could not be read the map is the file's, and writes must not go
// to the vault: they would replace the secrets it holds with the file's.
struct Loaded {
  Map map;
  bool vault_unreadable = false;
};

Loaded load() {
  if (!keychain()) return {load_file(), false};
  std::lock_guard cache_guard(g_cache_mu);
  if (g_cache) return {*g_cache, false};
  Map file = load_file();
  VaultMap v = vault_read(kService);
  if (v.status == VaultStatus::Failed) return {file, true};
  if (v.status == VaultStatus::Found) {
    Map merged = v.map;
    const bool file_newer = file.count(kFallbackMark) > 0;
    bool file_has_secrets = false;
    for (const auto& [k, val] : file) {
      if (is_marker(k)) continue;
      file_has_secrets = true;
      if (file_newer)
        merged[k] = val;
      else
        merged.emplace(k, val);  // the vault's value wins
    }
    if (file_has_secrets || file_newer) {
      if (vault_write(merged))
        (void)save_file({});
      else
        g_file_holds_secrets = true;
    }
    g_cache = merged;
    return {merged, false};
  }
  VaultMap legacy = vault_read(kLegacyService);
  if (legacy.status == VaultStatus::Found) {
    if (vault_write(legacy.map) && vault_read(kService).status == VaultStatus::Found)
      vault().remove(kLegacyService, kVaultAccount);
    g_cache = legacy.map;
    return {legacy.map, false};
  }
  if (legacy.status == VaultStatus::Failed) return {file, true};
  Map moved = without_markers(file);
  if (vault_write(moved) && vault_read(kService).status == VaultStatus::Found) (void)save_file({});
  g_cache = moved;
  return {moved, false};
}

// In vault mode the file receives the whole map, marked as newer than the
// vault item, whenever the vault cannot take it.
Status save_fallback(Map m) {
  m[kFallbackMark] = "1";
  Status s = save_file(m);
  if (s.ok()) g_file_holds_secrets = true;
  return s;
}

Status save(const Map& m, const Loaded& from) {
  if (!keychain()) return save_file(m);
  std::lock_guard g(g_cache_mu);
  if (from.vault_unreadable) return save_fallback(m);
  Map clean = without_markers(m);
  if (vault_write(clean)) {
    // The vault item now holds everything the file was keeping for it.
    if (g_file_holds_secrets && save_file({}).ok()) g_file_holds_secrets = false;
    g_cache = std::move(clean);
    return ok();
  }
  Status s = save_fallback(m);
  if (s.ok()) g_cache = std::move(clean);
  return s;
}

}  // namespace

void set_file(const std::filesystem::path& path) {
  std::lock_guard g(g_file_mu);
  if (!g_file) g_file = path;
}

bool keychain() {
  std::lock_guard g(g_mode_mu);
  if (!g_mode) g_mode = g_forced_mode ? *g_forced_mode : vault().open() == VaultAccess::Usable;
  return *g_mode;
}

std::string note() {
  (void)keychain();
  return vault().note();
}

void prepare() {
  std::thread([] {
    std::lock_guard guard(g_lock);
    (void)load();
  }).detach();
}

std::optional<std::string> get(const std::string& key) {
  std::lock_guard guard(g_lock);
  Loaded loaded = load();
  Map& m = loaded.map;
  if (auto it = m.find(key); it != m.end()) {
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  if (keychain()) return std::nullopt;
  std::string marker = marker_of(key);
  if (m.count(marker)) return std::nullopt;
  // File mode: a secret from the days of one vault item per key moves into
  // the file the first time it is asked for.
  std::optional<std::string> found;
  VaultRead old = vault().read(kService, key);
  if (old.status == VaultStatus::Found) {
    vault().remove(kService, key);
    m[key] = old.data;
    found = old.data;
  } else {
    m[marker] = "1";
  }
  (void)save(m, loaded);
  if (found && found->empty()) return std::nullopt;
  return found;
}

Status set(const std::string& key, const std::string& value) {
  std::lock_guard guard(g_lock);
  Loaded loaded = load();
  loaded.map[key] = value;
  return save(loaded.map, loaded);
}

void remove(const std::string& key) {
  std::lock_guard guard(g_lock);
  Loaded loaded = load();
  loaded.map.erase(key);
  loaded.map[marker_of(key)] = "1";
  (void)save(loaded.map, loaded);
}

namespace testing {

void reset(Vault* v, std::optional<bool> keychain_mode) {
  std::scoped_lock all(g_lock, g_cache_mu, g_file_mu, g_mode_mu);
  g_cache.reset();
  g_file_holds_secrets = false;
  system_vault().forget();
  g_file.reset();
  g_mode.reset();
  g_forced_mode = keychain_mode;
  g_vault = v;
}

}  // namespace testing

}  // namespace secrets
