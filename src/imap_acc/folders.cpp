#include "imap_acc/folders.h"

#include "imap_acc/session.h"
#include "util/fmt.h"

namespace imap_acc {

namespace {
Result<std::vector<ListedFolder>> listing(imap::Client& session) {
  auto entries = session.list("", "*");
  if (!entries.ok()) return err(entries);
  std::vector<ListedFolder> out;
  for (auto& e : *entries) out.push_back({std::move(e.name), std::move(e.attributes)});
  return out;
}
}  // namespace

Result<RoleMap> discover(imap::Client& session) {
  TB_ASSIGN(auto folders, listing(session));
  return roles_from_listing(folders);
}

Result<std::string> folder_for(imap::Client& session, RoleMap& names, std::string_view role) {
  if (names.empty()) {
    TB_ASSIGN(names, discover(session));
  }
  if (auto it = names.find(std::string(role)); it != names.end()) return it->second;
  auto name = created_name(role);
  if (name.empty()) return err(util::fmt("Nėra aplanko „{}“", role));
  auto created = session.create(name);
  if (!created.ok()) {
    auto again = listing(session);
    if (!again.ok()) return err(created);
    auto roles = roles_from_listing(*again);
    std::string found;
    if (auto it = roles.find(std::string(role)); it != roles.end()) found = it->second;
    for (const auto& f : *again)
      if (found.empty() && f.name == name) found = f.name;
    if (found.empty()) return err(created);
    names[std::string(role)] = found;
    return found;
  }
  names[std::string(role)] = name;
  return name;
}

}  // namespace imap_acc
