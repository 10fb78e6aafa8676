#pragma once
// Where the older pages of an IMAP folder continue: the store's paging mark
// of the list folder the role is shown in, for one folder generation. A
// fresh start sets it below the newest messages it took; each page of the
// fill moves it below that page. Nothing else moves it, so the messages a
// server search or a Sent copy stores below it do not hide the older mail
// between them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "util/result.h"

namespace imap {
class Client;
}

namespace imap_acc {

// "all" for the archive (the list folder its pages fill), else the role.
std::string paging_folder(std::string_view role);
// The role whose older pages fill a list folder ("archive" for "all", "inbox"
// for "unread"), nothing for list folders no server folder pages.
std::optional<std::string> fill_role(std::string_view folder);

// The mark once the UIDs `page` (newest first) lie above it: below the
// lowest of them, or at the start of the folder when `reached_start`; the
// list then shows down to the oldest of their dates.
Status mark_below(db::Db& store, std::string_view role, std::uint32_t validity, std::int64_t floor_before,
                  const std::vector<std::uint32_t>& page, bool reached_start);

// The mark of the folder generation now selected in `session`. A store
// without one (written before marks were kept, or by an older generation)
// is given the one its messages show: below the newest UID of the folder,
// from `top` down, that is not stored.
Result<db::PagingMark> paging_mark(imap::Client& session, db::Db& store, std::string_view role,
                                   std::uint32_t validity, std::uint32_t top);

}  // namespace imap_acc
