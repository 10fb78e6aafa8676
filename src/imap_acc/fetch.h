#pragma once
// Whole messages of one folder fetched by UID, turned into stored messages.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/message.h"
#include "imap_acc/message_parts.h"
#include "util/result.h"

namespace db {
class Db;
}
namespace imap {
class Client;
}

namespace imap_acc {

// One UID FETCH asks for at most kFetchChunk messages and, by their sizes,
// at most kFetchChunkBytes (a larger message goes alone).
inline constexpr size_t kFetchChunk = 50;
inline constexpr std::uint64_t kFetchChunkBytes = 2u << 20;

// The UIDs cut into chunks by those bounds, in their order; `size_of` gives
// a message's size (0 when unknown).
template <class SizeOf>
std::vector<std::vector<std::uint32_t>> fetch_chunks(const std::vector<std::uint32_t>& uids, SizeOf&& size_of) {
  std::vector<std::vector<std::uint32_t>> out;
  std::uint64_t bytes = 0;
  for (std::uint32_t uid : uids) {
    std::uint64_t size = size_of(uid);
    if (out.empty() || out.back().size() >= kFetchChunk || (!out.back().empty() && bytes + size > kFetchChunkBytes)) {
      out.emplace_back();
      bytes = 0;
    }
    out.back().push_back(uid);
    bytes += size;
  }
  return out;
}

// "Name <addr>" (display name trimmed) or the bare address, joined by ", ".
std::string addr_list(const std::vector<message_parts::Address>& list);

// First 200 characters of the text with every run of white space made one
// blank and the ends trimmed.
std::string snippet_of(std::string_view text);

struct RawFetched {
  std::uint32_t uid = 0;
  std::vector<std::string> flags;
  std::int64_t internal_date_ms = 0;  // 0 when the server sent none
  std::string_view body;
};

// One raw message parsed, its thread still to be chosen: `answers` are the
// Message-IDs whose stored thread it joins (the first one found), in the
// order they are asked; `key_thread` is the thread when none is stored.
struct Unthreaded {
  std::uint32_t uid = 0;
  db::Message message;
  std::vector<std::string> answers;
  std::string key_thread;
};
std::optional<Unthreaded> parse_unthreaded(std::string_view role, std::uint32_t validity, const RawFetched& raw);

// The labels and unread mark of a message of `role` with these flags.
void apply_flags(db::Message& m, std::string_view role, const std::vector<std::string>& flags);

// Sets the message's thread from `lookup` (a Message-ID to a stored thread).
template <class Lookup>
void choose_thread(Unthreaded& u, Lookup&& lookup) {
  for (const auto& id : u.answers) {
    if (auto t = lookup(id)) {
      u.message.thread_id = std::move(*t);
      return;
    }
  }
  u.message.thread_id = u.key_thread;
}

// One raw message as a stored message of (role, validity); the store is
// asked for the threads of the messages it answers. Bytes that are not
// readable as a message are kept with empty headers, their text the body.
std::optional<db::Message> parse_raw(db::Db& store, std::string_view role, std::uint32_t validity,
                                     const RawFetched& raw);

// The attachment list of a parsed message: positions as ids, unnamed
// attached messages as "laiskas.eml", an inline calendar added when no
// attachment is an invitation.
std::vector<db::Attachment> attachments_of(const message_parts::Parsed& p);

// The parsed messages written in one transaction, in their order, each
// given its thread first (so a message answering an earlier one of the same
// write finds it); appended to `stored` without their body text (it is in
// the store; a large one is not held twice). The ids of those that took over a
// row this program had moved into the folder ("p:") go into `moved_in`:
// they are not new mail.
Status write_parsed(db::Db& store, std::vector<Unthreaded>& parsed, std::vector<db::Message>& stored,
                    std::set<std::string>* moved_in = nullptr);

// The given UIDs fetched from the selected folder in the same chunks as
// fetch_into and parsed, nothing written: the messages in the order the
// server returned them.
Result<std::vector<Unthreaded>> fetch_parsed(imap::Client& session, std::string_view role, std::uint32_t validity,
                                             const std::vector<std::uint32_t>& uids);

// UID FETCH of the given UIDs in chunks (their sizes asked first) from the selected folder;
// what has arrived is parsed and written (one transaction) while the next
// chunks are fetched. Gives the stored messages in the order the server
// returned them, without their body text; `moved_in` as for write_parsed.
Result<std::vector<db::Message>> fetch_into(imap::Client& session, db::Db& store, std::string_view role,
                                            std::uint32_t validity, const std::vector<std::uint32_t>& uids,
                                            std::set<std::string>* moved_in = nullptr);

}  // namespace imap_acc
