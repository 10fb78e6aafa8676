#pragma once
// Message ids, thread ids and labels of IMAP messages.
//
//   "i:{role}:{uidvalidity}:{uid}"  a message in the folder of that role
//   "p:{target role}:{old id}"      moved by us, not yet fetched from there
//   "t" + 16 hex digits              a thread (first 8 bytes of SHA-256)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/short_hash.h"

namespace imap_acc {

struct ParsedId {
  std::string role;
  std::uint32_t validity = 0;
  std::uint32_t uid = 0;
  bool operator==(const ParsedId&) const = default;
};

// "i:" ids only; pending ids, Gmail ids and malformed numbers give nothing.
std::optional<ParsedId> parse_id(std::string_view id);

std::string make_id(std::string_view role, std::uint32_t validity, std::uint32_t uid);
// make_id of each UID, in their order.
std::vector<std::string> make_ids(std::string_view role, std::uint32_t validity,
                                  const std::vector<std::uint32_t>& uids);
std::string pending_id(std::string_view target_role, std::string_view old_id);

// An unsigned 32-bit decimal number with an optional leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view s);

// Each element with every leading/trailing '<' and '>' removed, then
// wrapped in exactly one pair of angle brackets. Empty elements are dropped.
std::vector<std::string> ids_of(const std::vector<std::string>& values);
std::vector<std::string> ids_of(std::string_view value);

// Labels of a message from its folder role and IMAP flags, in fixed order.
std::vector<std::string> flag_labels(std::string_view role, const std::vector<std::string>& flags);

// The system label a folder role gives a message ("" for none).
std::string role_label(std::string_view role);

// The key a thread id is hashed from when no stored ancestor is found.
struct ThreadKeyInput {
  std::vector<std::string> in_reply_to;  // ids_of form
  std::vector<std::string> references;   // ids_of form
  std::string message_id_header;         // "<...>" or ""
  std::string subject;
  std::string from;
  std::int64_t internal_date_ms = 0;
};
std::string thread_key(const ThreadKeyInput& in);
inline std::string thread_id_for_key(std::string_view key) { return "t" + util::short_hash(key); }

// UIDs in decimal, in the given order, joined by "," (no ranges).
std::string uid_set(const std::vector<std::uint32_t>& uids);

// Labels text with `remove` dropped (and empty pieces), then `add` appended
// where missing; joined by ",".
std::string new_labels(std::string_view labels, const std::vector<std::string>& add,
                       const std::vector<std::string>& remove);

std::vector<std::string> split_labels(std::string_view labels);
std::string join_labels(const std::vector<std::string>& labels);

}  // namespace imap_acc
