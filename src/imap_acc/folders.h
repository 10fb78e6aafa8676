#pragma once
// Role discovery and folder creation on a logged-in session.
#include <string>
#include <string_view>

#include "imap_acc/roles.h"
#include "util/result.h"

namespace imap {
class Client;
}

namespace imap_acc {

// LIST "" "*" and the role map it gives.
Result<RoleMap> discover(imap::Client& session);

// The folder of a role: from the map (discovered first when the map is
// empty), else created for "sent", "drafts", "trash" and "archive". When the
// CREATE fails, the folders are listed again and one that now exists (made
// by another client or operation meanwhile) is used.
Result<std::string> folder_for(imap::Client& session, RoleMap& names, std::string_view role);

// The same, telling whether this call created the folder (so that it holds
// nothing but what the caller puts in).
struct ResolvedFolder {
  std::string name;
  bool created = false;
};
Result<ResolvedFolder> resolve_folder(imap::Client& session, RoleMap& names, std::string_view role);

}  // namespace imap_acc
