#pragma once
// The process-wide secret store: named text values (the Google client
// secret, AI keys, refresh tokens, IMAP passwords). Usable from any thread;
// every operation blocks (files, the vault, a child process on first use).
//
// The secrets live either in one vault item holding them all as a JSON
// object (when the desktop's keyring answers and its default collection can
// be used) or in "secrets.json" in the data folder, owner-only.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace secrets {

using Map = std::map<std::string, std::string>;

inline constexpr const char* kService = "lt.brindle.tarnbell";
inline constexpr const char* kVaultAccount = "secrets-v2";
inline constexpr const char* kLegacyService = "lt.jurvo.selvasai";
inline constexpr const char* kMarkerPrefix = "__migrated__";

// The value under `key`; an empty stored value counts as none. Never fails.
std::optional<std::string> get(const std::string& key);

// Stores `value` under `key` unchanged and writes the store. Errors:
// "Slaptų duomenų failas neinicializuotas", "Nepavyko išsaugoti raktų: {}",
// or the system's text when writing the temporary file fails.
Status set(const std::string& key, const std::string& value);

// Removes `key` and writes the store; a failed write is not reported.
// (`delete` is a C++ keyword.)
void remove(const std::string& key);

// Sets the path of "secrets.json" once per process; later calls keep the
// first path. Until it is set the file reads as empty and cannot be written.
void set_file(const std::filesystem::path& path);

// True in vault mode. Decided on first use by asking the desktop's keyring
// (bounded in time; a locked one is offered for unlocking), then fixed.
bool keychain();

// A ready-to-show note for the settings when the keyring is not in use
// though the desktop has one (it stayed locked, it stopped answering);
// empty otherwise.
std::string note();

// Decides the mode and loads the secrets on a thread of its own, so that
// the first caller finds them ready. Call once the file path is set.
void prepare();

// The signing test: whether the application bundle around the running
// executable carries one of our two signing authorities.
bool signed_with_own_cert();

// Whether codesign's output (stderr then stdout, joined) has a line
// "Authority=<name>" for one of `names`, after trimming each line.
bool authority_listed(std::string_view output, const std::string& current,
                      const std::string& legacy);

}  // namespace secrets
