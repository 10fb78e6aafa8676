#pragma once
// Reads that go past the store: server search and attachment bytes.
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "accounts/conn.h"
#include "db/message.h"
#include "util/result.h"

namespace imap_acc {

class KeptSession;  // imap_acc/kept_session.h

inline constexpr size_t kSearchPerFolder = 40;

// The query without double quotes, backslashes and control characters.
std::string clean_query(std::string_view query);

// Thread ids of the matching messages of inbox, sent and archive, each once,
// placed by its newest match; matches not yet stored are fetched.
Result<std::vector<std::string>> search(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, const std::string& query);

// The decoded bytes of the attachment at this position of the message.
Result<std::string> attachment(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, const std::string& message_id,
                               const std::string& attachment_id);

// The attachment at a position of a raw message (the same walk as at fetch).
// `listed`, when given, is the attachment as the store lists it: it is
// checked against the part at the position (type and size).
Result<std::string> attachment_at(std::string_view raw, std::string_view attachment_id,
                                  const db::Attachment* listed = nullptr);

}  // namespace imap_acc
