/*
 * Formats a From value and splits and encodes recipient lists for mail headers. Display names are
 * encoded where needed, while the text from the angle bracket on is not. Lists are cut into
 * entries first, so that each name is encoded apart from its address.
 */
#include "mime/addresses.h"

#include "util/text.h"
#include "mime/header_encode.h"

namespace mime {

std::string format_from(std::string_view name_in, std::string_view address_in) {
  const std::string address = util::text::one_line(address_in);
  std::string name(
      util::text::trim(util::text::replace_all(util::text::one_line(util::text::trim(name_in)), "\"", "")));
  if (name.empty()) return address;
  // Encoded words when the name cannot go as it is (non-ASCII, control
  // characters); else quoted when it holds specials.
  std::string written = encode_header(name);
  // An unchanged name was not encoded, so its specials need quotes: Sales, EU becomes "Sales, EU".
  // Double quotes were removed above, which leaves only backslashes to escape.
  if (written == name && name.find_first_of("()<>[]:;@\\,.") != std::string::npos) {
    // Inside a quoted string a backslash escapes the next character.
    written = "\"" + util::text::replace_all(name, "\\", "\\\\") + "\"";
  }
  return written + " <" + address + ">";
}

// A comma or semicolon inside quotes or angle brackets does not split: "A, B" <a@x>; c@y gives two
// entries. Blank entries are dropped.
std::vector<std::string> split_addresses(std::string_view list) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, angle = false;
  auto flush = [&] {
    auto t = util::text::trim(cur);
    if (!t.empty()) out.emplace_back(t);
    cur.clear();
  };
  for (char c : list) {
    if ((c == ',' || c == ';') && !quoted && !angle) {
      flush();
      continue;
    }
    if (c == '"') quoted = !quoted;
    else if (c == '<') angle = true;
    else if (c == '>') angle = false;
    cur += c;
  }
  flush();
  return out;
}

std::string encode_address_list(std::string_view list) {
  std::string out;
  for (const auto& entry : split_addresses(list)) {
    if (!out.empty()) out += ", ";
    size_t lt = entry.find('<');
    if (util::text::is_ascii(entry) || lt == std::string::npos) {
      out += entry;
      continue;
    }
    // The quotes go first, since an encoded word is not decoded inside a quoted string.
    std::string_view name = util::text::trim(std::string_view(entry).substr(0, lt));
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    out += encode_header(name) + " " + entry.substr(lt);
  }
  return out;
}

}  // namespace mime
