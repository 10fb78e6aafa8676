/*
 * Decides which server folder plays each role, such as sent or trash, from the attributes and
 * names in a folder listing. roles_from_listing takes folders by attribute first, then matches
 * decoded, lower-cased names against ROLE_CANDIDATES, with message counts settling ties.
 * tied_folders walks the same steps to tell which counts can matter, so a caller can gather those
 * before asking for the roles; the two must keep the same rules. Decoded names serve comparison
 * only: the role map holds names as the server listed them.
 */
#include "imap_acc/roles.h"
#include "util/text.h"

#include <unicode/unistr.h>

#include <cctype>
#include <set>

namespace imap_acc {

// English names first, then the Lithuanian ones of the interface's
// language, each with and without diacritics.
const std::vector<RoleCandidates> ROLE_CANDIDATES = {
    {"sent",
     {"sent", "sent items", "sent messages", "sent mail", "inbox.sent", "inbox.sent items", "išsiųsti", "issiusti",
      "išsiųsti laiškai", "issiusti laiskai", "išsiųsta", "issiusta"}},
    {"drafts",
     {"drafts", "draft", "inbox.drafts", "juodraščiai", "juodrasciai", "juodraštis", "juodrastis"}},
    {"trash",
     {"trash", "deleted items", "deleted messages", "deleted", "bin", "inbox.trash", "šiukšlinė", "siuksline",
      "šiukšliadėžė", "siuksliadeze", "ištrinti", "istrinti", "ištrinti laiškai", "istrinti laiskai"}},
    {"archive", {"archive", "archives", "inbox.archive", "archyvas", "archyvai"}},
    {"junk",
     {"junk", "spam", "junk e-mail", "junk email", "inbox.junk", "inbox.spam", "šlamštas", "slamstas", "brukalas",
      "nepageidaujami", "nepageidaujami laiškai", "nepageidaujami laiskai"}},
};

namespace {

// Matches the whole name or its last part after "/" or ".": "inbox/sent" matches "sent", "unsent"
// does not. Both arguments must already be lower-case. The strict size test also keeps the index
// of `before` within the string.
bool name_matches(std::string_view lowered, std::string_view candidate) {
  if (lowered == candidate) return true;
  if (lowered.size() <= candidate.size() || !lowered.ends_with(candidate)) return false;
  char before = lowered[lowered.size() - candidate.size() - 1];
  return before == '/' || before == '.';
}

// The base64 alphabet of IMAP mailbox names, which has "," where ordinary base64 has "/". Any
// other character, "=" included, gives -1.
int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

// The leading byte carries the top bits and each later byte six more: U+0161 becomes 0xC5 0xA1.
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

// IMAP attributes ignore case, hence the lowering. Attributes that name no role, such as
// \Noselect, give "".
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

// Lower-cased, each of these names is the first candidate of its row, so a folder created under it
// can be found again by name. Other roles give "".
std::string created_name(std::string_view role) {
  if (role == "sent") return "Sent";
  if (role == "drafts") return "Drafts";
  if (role == "trash") return "Trash";
  if (role == "archive") return "Archive";
  return "";
}

std::string role_title(std::string_view role) {
  if (role == "inbox") return "Gautieji";
  if (role == "sent") return "Išsiųsti";
  if (role == "drafts") return "Juodraščiai";
  if (role == "trash") return "Šiukšlinė";
  if (role == "archive") return "Archyvas";
  if (role == "junk") return "Šlamštas";
  return std::string(role);
}

// Decodes IMAP's modified UTF-7, where "&...-" wraps base64 of UTF-16 units. A name that breaks
// the form is returned whole and unchanged, never half decoded; so is one with bytes from 0x80 up,
// which the encoding does not use.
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
      // "&AWE-" gives the values 0, 22 and 4, that is 18 bits; the top 16 are 0x0161 and the last
      // 2 are padding, dropped when the run ends. At most 20 bits are pending, so the ones shifted
      // out of `bits` were already used.
      if (nbits >= 16) {
        nbits -= 16;
        units.push_back(static_cast<char16_t>((bits >> nbits) & 0xFFFF));
      }
    }
    for (size_t k = 0; k < units.size(); ++k) {
      char32_t u = units[k];
      // Characters above U+FFFF come as two units: 0xD83D 0xDE00 joins to U+1F600, and the extra
      // ++k skips the second unit.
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

namespace {

// `name` points into the listing, so a Candidate must not outlive it.
struct Candidate {
  std::string lowered;  // decoded and lower-cased
  const std::string* name;
};

// The folders that name matching may take: all but \Noselect ones.
std::vector<Candidate> candidates_of(const std::vector<ListedFolder>& listing) {
  std::vector<Candidate> out;
  for (const auto& folder : listing) {
    bool noselect = false;
    for (const auto& attr : folder.attributes)
      if (util::text::ascii_lower(attr) == "\\noselect") noselect = true;
    // Decoding has to come before lowering, because case carries meaning in base64.
    if (!noselect) out.push_back({util::text::lower(decode_mailbox_name(folder.name)), &folder.name});
  }
  return out;
}

RoleMap special_use_roles(const std::vector<ListedFolder>& listing) {
  RoleMap roles{{"inbox", "INBOX"}};
  for (const auto& folder : listing)
    for (const auto& attr : folder.attributes) {
      // The first folder listed with an attribute keeps the role; later ones are passed over.
      // "inbox" is preset because IMAP reserves the name INBOX.
      auto role = special_use_role(attr);
      if (!role.empty() && !roles.count(role)) roles[role] = folder.name;
    }
  return roles;
}

// The folders of the first name of the row that any folder matches.
std::vector<const std::string*> first_matches(const std::vector<Candidate>& candidates, const RoleCandidates& row) {
  std::vector<const std::string*> out;
  for (const char* cand : row.names) {
    for (const auto& c : candidates)
      if (name_matches(c.lowered, cand)) out.push_back(c.name);
    // The order of the row's names is a priority: with "Sent Items" and "Work/Sent" listed, "sent"
    // matches the second and "sent items" is never tried.
    if (!out.empty()) break;
  }
  return out;
}

}  // namespace

RoleMap roles_from_listing(const std::vector<ListedFolder>& listing, const MessageCounts& counts) {
  RoleMap roles = special_use_roles(listing);
  const auto candidates = candidates_of(listing);
  for (const auto& row : ROLE_CANDIDATES) {
    if (roles.count(row.role)) continue;
    // Several folders of the same name (at the top and under a parent): the
    // one that holds the most mail, else the first listed.
    const std::string* best = nullptr;
    std::uint32_t best_count = 0;
    for (const std::string* name : first_matches(candidates, row)) {
      auto n = counts.find(*name);
      std::uint32_t count = n == counts.end() ? 0 : n->second;
      // The strict comparison leaves a tie to the folder listed first: counts 5, 12 and 12 pick
      // the second. A folder without a count stands at 0, so with no counts at all the first match
      // wins.
      if (!best || count > best_count) {
        best = name;
        best_count = count;
      }
    }
    if (best) roles[row.role] = *best;
  }
  // Runs after the name matching, so that a folder named as an archive goes before the one holding
  // all mail.
  if (!roles.count("archive") && roles.count("all")) roles["archive"] = roles["all"];
  return roles;
}

std::vector<std::string> tied_folders(const std::vector<ListedFolder>& listing) {
  const RoleMap special = special_use_roles(listing);
  const auto candidates = candidates_of(listing);
  std::vector<std::string> out;
  for (const auto& row : ROLE_CANDIDATES) {
    // A role settled by attribute never looks at counts, so its folders are left out.
    if (special.count(row.role)) continue;
    auto matches = first_matches(candidates, row);
    // A single match is taken whatever it holds, so only two or more need counting.
    if (matches.size() > 1)
      for (const std::string* name : matches) out.push_back(*name);
  }
  return out;
}

}  // namespace imap_acc
