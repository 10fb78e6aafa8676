#include "imap_acc/folders.h"

#include "imap_acc/session.h"
#include "util/fmt.h"

namespace imap_acc {

namespace {
Result<std::vector<ListedFolder>> listing(imap::Client& session) {
  auto entries = session.list("", "*");
  if (!entries.ok()) return err("Nepavyko gauti aplankų sąrašo iš serverio", entries);
  std::vector<ListedFolder> out;
  for (auto& e : *entries) out.push_back({std::move(e.name), std::move(e.attributes)});
  return out;
}

// Where a folder the program makes may go, in the order tried: inside the
// personal namespace when the server has one with a prefix (servers laid
// out as "INBOX.Sent" refuse names at the top), then at the top level.
std::vector<std::string> places_for(imap::Client& session, const std::string& base) {
  std::vector<std::string> out;
  if (session.has_capability("NAMESPACE")) {
    auto ns = session.personal_namespace();
    if (ns.ok() && *ns && !(*ns)->prefix.empty()) {
      std::string prefix = (*ns)->prefix;
      const std::string& sep = (*ns)->separator;
      if (!sep.empty() && !prefix.ends_with(sep)) prefix += sep;
      out.push_back(prefix + base);
    }
  }
  out.push_back(base);
  return out;
}
}  // namespace

namespace {
// STATUS (MESSAGES) of each folder; one the server will not count is left out.
MessageCounts message_counts(imap::Client& session, const std::vector<std::string>& names) {
  MessageCounts out;
  for (const auto& name : names) {
    auto r = session.run({imap::raw("STATUS"), imap::str(name), imap::raw("(MESSAGES)")});
    if (!r.ok()) continue;
    for (const auto& u : session.untagged()) {
      if (u.name != "STATUS" || u.data.size() < 2 || !u.data[1].is_list()) continue;
      const auto& items = u.data[1].items;
      for (size_t i = 0; i + 1 < items.size(); i += 2)
        if (items[i].is("MESSAGES"))
          if (auto n = items[i + 1].u32()) out[name] = *n;
    }
  }
  return out;
}
}  // namespace

Result<RoleMap> discover(imap::Client& session) {
  TB_ASSIGN(auto folders, listing(session));
  return roles_from_listing(folders, message_counts(session, tied_folders(folders)));
}

Result<std::string> folder_for(imap::Client& session, RoleMap& names, std::string_view role) {
  TB_ASSIGN(auto folder, resolve_folder(session, names, role));
  return folder.name;
}

Result<ResolvedFolder> resolve_folder(imap::Client& session, RoleMap& names, std::string_view role) {
  if (names.empty()) {
    TB_ASSIGN(names, discover(session));
  }
  if (auto it = names.find(std::string(role)); it != names.end()) return ResolvedFolder{it->second, false};
  auto base = created_name(role);
  if (base.empty()) return err(util::fmt("Nėra aplanko „{}“", role));
  const auto places = places_for(session, base);
  std::string refusal;
  for (const auto& name : places) {
    auto created = session.create(name);
    if (created.ok()) {
      names[std::string(role)] = name;
      return ResolvedFolder{name, true};
    }
    if (!is_refusal(created.error())) return err(created);
    if (refusal.empty()) refusal = created.error();
  }
  // Made meanwhile by another client or operation: use the one that exists.
  auto again = listing(session);
  if (again.ok()) {
    auto roles = roles_from_listing(*again);
    std::string found;
    if (auto it = roles.find(std::string(role)); it != roles.end()) found = it->second;
    for (const auto& f : *again)
      for (const auto& name : places)
        if (found.empty() && f.name == name) found = f.name;
    if (!found.empty()) {
      names[std::string(role)] = found;
      return ResolvedFolder{found, false};
    }
  }
  return err_refused(util::fmt("Nepavyko sukurti aplanko „{}“ serveryje", role_title(role)), refusal);
}

}  // namespace imap_acc
