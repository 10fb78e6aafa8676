/*
 * Converts a mailbox's IMAP state to JSON text and back, and merges the states of operations that
 * overlapped. Reading is all or nothing: one malformed field discards the whole text, and the sync
 * then discovers the folders anew. Merging is pure; the caller holds the lock and does the loading
 * and saving.
 */
#include "imap_acc/state.h"

#include <nlohmann/json.hpp>


namespace imap_acc {

namespace {

// Rejects a missing key, negative numbers, fractions and strings, and leaves out untouched then.
bool read_u32(const nlohmann::json& j, const char* key, std::uint32_t& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_unsigned()) return false;
  auto v = it->get<std::uint64_t>();
  // Checked before the cast, which would turn 4294967297 into 1.
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool read_optional_u64(const nlohmann::json& j, const char* key, std::uint64_t& out) {
  auto it = j.find(key);
  // A missing key is fine and leaves the caller's default; a present one of the wrong type fails.
  if (it == j.end()) return true;
  if (!it->is_number_unsigned()) return false;
  out = it->get<std::uint64_t>();
  return true;
}

}  // namespace

std::string State::to_text() const {
  // The ordered type writes keys in the order they are added here.
  nlohmann::ordered_json j;
  j["names"] = nlohmann::ordered_json::object();
  for (const auto& [role, name] : names) j["names"][role] = name;
  j["folders"] = nlohmann::ordered_json::object();
  for (const auto& [role, f] : folders) {
    nlohmann::ordered_json fj;
    fj["name"] = f.name;
    fj["validity"] = f.validity;
    fj["last_uid"] = f.last_uid;
    if (f.modseq) fj["modseq"] = f.modseq;
    if (f.sweep) fj["sweep"] = f.sweep;
    j["folders"][role] = std::move(fj);
  }
  // Bytes in a folder name that are not UTF-8 are written as the replacement character; the
  // default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

State State::from_text(const std::string& text) {
  // With exceptions off, bad text gives a discarded value, tested next.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  auto names = j.find("names");
  auto folders = j.find("folders");
  if (names == j.end() || folders == j.end() || !names->is_object() || !folders->is_object()) return {};
  State s;
  for (const auto& [role, v] : names->items()) {
    if (!v.is_string()) return {};
    s.names[role] = v.get<std::string>();
  }
  for (const auto& [role, v] : folders->items()) {
    if (!v.is_object()) return {};
    Folder f;
    auto name = v.find("name");
    if (name == v.end() || !name->is_string()) return {};
    f.name = name->get<std::string>();
    if (!read_u32(v, "validity", f.validity) || !read_u32(v, "last_uid", f.last_uid)) return {};
    // Read as 64 bits and range-checked before it is narrowed into the 32-bit field.
    std::uint64_t sweep = 0;
    if (!read_optional_u64(v, "modseq", f.modseq) || !read_optional_u64(v, "sweep", sweep) || sweep > 0xFFFFFFFFull)
      return {};
    f.sweep = static_cast<std::uint32_t>(sweep);
    s.folders[role] = std::move(f);
  }
  return s;
}

// Example: an operation loaded inbox at UID 10 while another stored 12. If it left inbox at 10,
// the stored 12 stays; if it moved to 15, 15 replaces it. Entries missing from after are not
// removed.
State merge(const State& stored, const State& before, const State& after) {
  State out = stored;
  for (const auto& [role, name] : after.names)
    if (!out.names.count(role)) out.names[role] = name;
  for (const auto& [role, f] : after.folders) {
    // Compared with before, not with stored, because only that shows what this operation itself
    // changed.
    auto was = before.folders.find(role);
    if (was == before.folders.end() || !(was->second == f)) out.folders[role] = f;
  }
  return out;
}

}  // namespace imap_acc
