#pragma once
// Folder roles: which server folder plays "inbox", "sent", "drafts",
// "trash", "archive", "junk" or "all", learnt from special-use attributes
// first and from a table of well-known names second.
#include <cstdint>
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

// Messages in each folder, by name as listed; for folders it was asked of.
using MessageCounts = std::map<std::string, std::uint32_t>;

// The role map from a listing. Pure; `discover` runs it on LIST "" "*".
// A role goes by its special-use attribute first, then by the name table in
// its order; where one name matches several folders, the one with the most
// messages in `counts` wins, then the first listed.
RoleMap roles_from_listing(const std::vector<ListedFolder>& listing, const MessageCounts& counts = {});

// The folders whose message counts decide a role: those that match the
// same name of the table for a role without a special-use folder.
std::vector<std::string> tied_folders(const std::vector<ListedFolder>& listing);

// The name `folder_for` creates for a missing role, "" when the role is
// never created.
std::string created_name(std::string_view role);

// The folder of a role as the interface names it ("archive" -> "Archyvas"),
// for messages about it; the role itself for roles without one.
std::string role_title(std::string_view role);

// Modified UTF-7 (RFC 3501 mailbox names) to UTF-8; text that is not valid
// modified UTF-7 comes back unchanged.
std::string decode_mailbox_name(std::string_view name);

}  // namespace imap_acc
