#include "imap_acc/roles.h"
#include "util/text.h"

#include <unicode/unistr.h>

#include <cctype>

namespace imap_acc {

const std::vector<RoleCandidates> ROLE_CANDIDATES = {
    {"sent",
     {"sent", "sent items", "sent messages", "sent mail", "inbox.sent", "inbox.sent items",
      "išsiųsti", "issiusti"}},
    {"drafts", {"drafts", "draft", "inbox.drafts", "juodraščiai", "juodrasciai"}},
    {"trash",
     {"trash", "deleted items", "deleted messages", "deleted", "bin", "inbox.trash",
      "šiukšlinė", "siuksline"}},
    {"archive", {"archive", "archives", "inbox.archive", "archyvas"}},
    {"junk", {"junk", "spam", "junk e-mail", "inbox.junk", "inbox.spam"}},
};

namespace {

bool name_matches(std::string_view lowered, std::string_view candidate) {
  if (lowered == candidate) return true;
  if (lowered.size() <= candidate.size() || !lowered.ends_with(candidate)) return false;
  char before = lowered[lowered.size() - candidate.size() - 1];
  return before == '/' || before == '.';
}

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
}  // namespace

std::string special_use_role(std::string_view attribute) {
  auto a = util::text::ascii_lower(attribute);
  if (a == "\\all") return "all";
  if (a == "\\sent") return "sent";
  if (a == "\\junk") return "junk";
  if (a == "\\trash") return "trash";
  if (a == "\\drafts") return "drafts";
  if (a == "\\archive") return "archive";
  return "";
}

std::string created_name(std::string_view role) {
  if (role == "sent") return "Sent";
  if (role == "drafts") return "Drafts";
  if (role == "trash") return "Trash";
  if (role == "archive") return "Archive";
  return "";
}

std::string decode_mailbox_name(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    char c = name[i];
    if (static_cast<unsigned char>(c) >= 0x80) return std::string(name);
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t end = name.find('-', i + 1);
    if (end == std::string_view::npos) return std::string(name);
    if (end == i + 1) {  // "&-" is a literal "&"
      out.push_back('&');
      i = end + 1;
      continue;
    }
    std::u16string units;
    std::uint32_t bits = 0;
    int nbits = 0;
    for (size_t k = i + 1; k < end; ++k) {
      int v = b64_value(name[k]);
      if (v < 0) return std::string(name);
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
      nbits += 6;
      if (nbits >= 16) {
        nbits -= 16;
        units.push_back(static_cast<char16_t>((bits >> nbits) & 0xFFFF));
      }
    }
    for (size_t k = 0; k < units.size(); ++k) {
      char32_t u = units[k];
      if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
          units[k + 1] <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00);
        ++k;
      }
      append_utf8(out, u);
    }
    i = end + 1;
  }
  return out;
}

RoleMap roles_from_listing(const std::vector<ListedFolder>& listing) {
  RoleMap roles{{"inbox", "INBOX"}};
  struct Candidate {
    std::string lowered;
    const std::string* name;
  };
  std::vector<Candidate> candidates;
  for (const auto& folder : listing) {
    bool noselect = false;
    for (const auto& attr : folder.attributes) {
      if (util::text::ascii_lower(attr) == "\\noselect") noselect = true;
      auto role = special_use_role(attr);
      if (!role.empty() && !roles.count(role)) roles[role] = folder.name;
    }
    if (!noselect)
      candidates.push_back({util::text::lower(decode_mailbox_name(folder.name)), &folder.name});
  }
  for (const auto& row : ROLE_CANDIDATES) {
    if (roles.count(row.role)) continue;
    bool found = false;
    for (const char* cand : row.names) {
      for (const auto& c : candidates) {
        if (name_matches(c.lowered, cand)) {
          roles[row.role] = *c.name;
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }
  if (!roles.count("archive") && roles.count("all")) roles["archive"] = roles["all"];
  return roles;
}

}  // namespace imap_acc
