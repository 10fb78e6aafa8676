/*
 * Builds and parses the text ids of messages, and derives labels, thread keys and UID lists from
 * IMAP data. A message id joins folder role, UIDVALIDITY and UID with colons, and parsing splits
 * it at the same colons. Labels travel as one comma-joined text that is split, edited and joined
 * again. The functions keep no state and work only on their arguments.
 */
#include "imap_acc/ids.h"

#include <algorithm>
#include <cctype>

namespace imap_acc {

namespace {
// Empty pieces are kept, so "a::b" gives three and empty input gives one. The pieces are views
// into `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// Compares without regard to case, since IMAP flags are case-insensitive: "\SEEN" counts as
// "\Seen".
bool has_flag(const std::vector<std::string>& flags, std::string_view flag) {
  for (const auto& f : flags) {
    if (f.size() != flag.size()) continue;
    bool same = true;
    for (size_t i = 0; i < f.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(f[i])) ==
             std::tolower(static_cast<unsigned char>(flag[i]));
    if (same) return true;
  }
  return false;
}
}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // Ten digits are enough for 4294967295 and keep the 64-bit sum from overflowing; longer text is
  // refused even when its extra digits are leading zeros.
  if (s.empty() || s.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<ParsedId> parse_id(std::string_view id) {
  auto parts = split(id, ':');
  // Pieces after the fourth are ignored: "i:inbox:7:42:x" reads as inbox, 7, 42.
  if (parts.size() < 4 || parts[0] != "i") return std::nullopt;
  auto validity = parse_u32(parts[2]);
  auto uid = parse_u32(parts[3]);
  if (!validity || !uid) return std::nullopt;
  return ParsedId{std::string(parts[1]), *validity, *uid};
}

// The role must hold no ':', or parse_id would split it and read the wrong pieces as numbers.
std::string make_id(std::string_view role, std::uint32_t validity, std::uint32_t uid) {
  return "i:" + std::string(role) + ":" + std::to_string(validity) + ":" + std::to_string(uid);
}

std::vector<std::string> make_ids(std::string_view role, std::uint32_t validity,
                                  const std::vector<std::uint32_t>& uids) {
  std::vector<std::string> out;
  out.reserve(uids.size());
  for (std::uint32_t u : uids) out.push_back(make_id(role, validity, u));
  return out;
}

// The old id goes in whole with its own colons, as in "p:trash:i:inbox:7:42"; the leading "p"
// makes parse_id refuse it.
std::string pending_id(std::string_view target_role, std::string_view old_id) {
  return "p:" + std::string(target_role) + ":" + std::string(old_id);
}

std::vector<std::string> ids_of(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    std::string_view s = v;
    while (!s.empty() && (s.front() == '<' || s.front() == '>')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '<' || s.back() == '>')) s.remove_suffix(1);
    if (s.empty()) continue;
    out.push_back("<" + std::string(s) + ">");
  }
  return out;
}

std::vector<std::string> ids_of(std::string_view value) {
  return ids_of(std::vector<std::string>{std::string(value)});
}

std::string role_label(std::string_view role) {
  if (role == "inbox") return "INBOX";
  if (role == "sent") return "SENT";
  if (role == "drafts") return "DRAFT";
  if (role == "trash") return "TRASH";
  return "";
}

std::vector<std::string> flag_labels(std::string_view role, const std::vector<std::string>& flags) {
  std::vector<std::string> out;
  if (auto l = role_label(role); !l.empty()) out.push_back(l);
  // Messages in sent and drafts never count as unread, whatever the server's flags say.
  if (!has_flag(flags, "\\Seen") && role != "sent" && role != "drafts") out.push_back("UNREAD");
  if (has_flag(flags, "\\Flagged")) out.push_back("STARRED");
  return out;
}

// The first reference is normally the message that began the thread, so replies at any depth share
// its key, and that message, having no references, gets the same key from its own Message-ID.
// Without any of these headers, subject, sender and time stand in.
std::string thread_key(const ThreadKeyInput& in) {
  if (!in.references.empty()) return in.references.front();
  if (!in.in_reply_to.empty()) return in.in_reply_to.front();
  if (!in.message_id_header.empty()) return in.message_id_header;
  return in.subject + "|" + in.from + "|" + std::to_string(in.internal_date_ms);
}

std::string uid_set(const std::vector<std::uint32_t>& uids) {
  std::string out;
  for (size_t i = 0; i < uids.size(); ++i) {
    if (i) out.push_back(',');
    out += std::to_string(uids[i]);
  }
  return out;
}

std::vector<std::string> split_labels(std::string_view labels) {
  std::vector<std::string> out;
  for (auto piece : split(labels, ','))
    if (!piece.empty()) out.emplace_back(piece);
  return out;
}

// A label must hold no comma, since split_labels would read it back as two.
std::string join_labels(const std::vector<std::string>& labels) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i) out.push_back(',');
    out += labels[i];
  }
  return out;
}

std::string new_labels(std::string_view labels, const std::vector<std::string>& add,
                       const std::vector<std::string>& remove) {
  std::vector<std::string> out;
  // Removal comes before adding, so a label in both lists ends up present, at the end.
  // "INBOX,UNREAD" with STARRED added and UNREAD removed gives "INBOX,STARRED".
  for (auto& l : split_labels(labels))
    if (std::find(remove.begin(), remove.end(), l) == remove.end()) out.push_back(l);
  for (const auto& a : add)
    if (!a.empty() && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  return join_labels(out);
}

}  // namespace imap_acc
