// Attachment list text and label text helpers.
#include "db/message.h"

namespace db {

std::string attachments_to_text(const std::vector<Attachment>& list) {
  try {
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const auto& a : list) j.push_back(a);
    // An empty list gives exactly "[]", the text Db::list compares with to set has_attachments.
    return j.dump();
  } catch (const std::exception&) {
    return "[]";  // e.g. a file name that is not valid UTF-8
  }
}

std::vector<Attachment> attachments_from_text(const std::string& text) {
  try {
    auto j = nlohmann::json::parse(text);
    if (!j.is_array()) return {};
    // One element with a missing or mistyped member throws, so the whole list is lost, not just
    // that element.
    return j.get<std::vector<Attachment>>();
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::string> split_labels(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    // For "A,,B" the starts are 0, 2 and 3; at 2 the comma is at start, so nothing is added.
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// Commas inside a label are not escaped: split_labels would return such a label as two.
std::string join_labels(const std::vector<std::string>& labels) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i) out += ',';
    out += labels[i];
  }
  return out;
}

}  // namespace db
