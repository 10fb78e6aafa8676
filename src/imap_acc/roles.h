#pragma once
// Folder roles: which server folder plays "inbox", "sent", "drafts",
// "trash", "archive", "junk" or "all", learnt from special-use attributes
// first and from a table of well-known names second.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace imap_acc {

using RoleMap = std::map<std::string, std::string>;  // role -> server folder name

// One line of a LIST answer as the discovery needs it.
struct ListedFolder {
  std::string name;                     // as listed (may be modified UTF-7)
  std::vector<std::string> attributes;  // e.g. "\\Sent", "\\Noselect"
};

struct RoleCandidates {
  const char* role;
  std::vector<const char*> names;  // lower case, tried in this order
};
// Rows in the order they are tried.
extern const std::vector<RoleCandidates> ROLE_CANDIDATES;

// The role of a special-use attribute ("\\Sent" -> "sent"), "" for others.
std::string special_use_role(std::string_view attribute);

// The role map from a listing. Pure; `discover` runs it on LIST "" "*".
RoleMap roles_from_listing(const std::vector<ListedFolder>& listing);

// The name `folder_for` creates for a missing role, "" when the role is
// never created.
std::string created_name(std::string_view role);

// Modified UTF-7 (RFC 3501 mailbox names) to UTF-8; text that is not valid
// modified UTF-7 comes back unchanged.
std::string decode_mailbox_name(std::string_view name);

}  // namespace imap_acc
