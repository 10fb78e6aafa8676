#pragma once
// The account registry: the user's mailboxes, which one is current and where
// each keeps its store, kept in "accounts.json" in the data folder. It holds
// no secrets; each account names its credential in the secret store.
//
// The registry has no lock of its own: its owner keeps it behind a
// reader-writer lock, and every change and save happens under the write lock
// (saves share one temporary file name and must never overlap).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.h"

namespace accounts {

enum class Kind { Gmail, Imap };

// "gmail" or "imap", the form used in the file and towards the interface.
std::string_view kind_name(Kind kind);
// Exact, case-sensitive reading of kind_name's texts.
std::optional<Kind> parse_kind(std::string_view text);

struct ImapConfig {
  std::string imap_host;
  std::uint16_t imap_port = 0;
  std::string smtp_host;
  std::uint16_t smtp_port = 0;
  std::string username;

  bool operator==(const ImapConfig&) const = default;
};

struct Account {
  std::string id;
  Kind kind = Kind::Gmail;
  std::string email;
  std::string name;
  std::string db_file;
  std::optional<ImapConfig> imap;

  // The name of this account's credential in the secret store. The kind
  // decides, not the presence of server settings.
  std::string secret_key() const;

  bool operator==(const Account&) const = default;
};

inline constexpr const char* kMainId = "main";
inline constexpr const char* kMainDbFile = "selvas.sqlite3";
inline constexpr const char* kFileName = "accounts.json";

struct Store {
  std::string active;
  std::vector<Account> accounts;

  // Reads "accounts.json" of `dir`. Never fails: a missing or unreadable file
  // gives a registry with only "main". Always holds "main", and `active`
  // always names a listed account. Never writes.
  static Store load(const std::filesystem::path& dir);

  // Writes the whole registry to "accounts.json" of `dir` atomically. Gives
  // the operating system's error text unchanged on failure. A file that was
  // unreadable is first kept as "accounts.json.bad".
  Status save(const std::filesystem::path& dir) const;

  // The first account with exactly this id, or nullptr.
  const Account* get(std::string_view id) const;
  Account* get(std::string_view id);

  // A fresh "a{n}" id, n starting at the number of accounts. Adds nothing.
  std::string new_id() const;

  bool operator==(const Store&) const = default;
};

// The registry's file text (two-space indentation, members in fixed order).
std::string to_text(const Store& store);
// Strict reading of the file text; any deviation is an error.
Result<Store> parse(std::string_view text);

// The two edits that sign-in and sign-out make to an account's address.
struct SetEmail {
  std::string email;
};
struct ClearEmail {};
using Edit = std::variant<SetEmail, ClearEmail>;

// Under the write lock of `lock`: applies `edit` to the account `id` (if
// present) and saves the registry to `dir`, also when no account matched.
// The in-memory change stays when the save fails. The application state's
// `update_account(state, id, edit)` forwards its registry, lock and folder.
Status update_account(std::shared_mutex& lock, Store& store, const std::filesystem::path& dir,
                      std::string_view id, const Edit& edit);

}  // namespace accounts
