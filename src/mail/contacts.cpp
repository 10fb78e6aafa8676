#include "mail/contacts.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <unordered_map>

#include "app/app_state.h"
#include "app/runtime.h"
#include "app/text.h"
#include "mime/addresses.h"
#include "gmail/text.h"

namespace mail {

void to_json(nlohmann::ordered_json& j, const Contact& c) {
  j = nlohmann::ordered_json::object();
  j["name"] = c.name;
  j["email"] = c.email;
  j["score"] = c.score;
}

namespace {

constexpr std::array<std::string_view, 10> kRobotParts = {
    "noreply", "no-reply", "no_reply", "donotreply", "do-not-reply",
    "mailer-daemon", "postmaster", "bounce", "notification", "notifications"};

std::string strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

struct Book {
  struct Entry {
    std::string name;
    double score = 0;
    size_t order = 0;
  };
  std::unordered_map<std::string, Entry> by_email;
  const std::vector<std::string>& own;

  bool is_own(const std::string& email) const {
    return std::any_of(own.begin(), own.end(),
                       [&](const std::string& o) { return gmail::text::iequals_ascii(o, email); });
  }

  void add_field(const std::string& field, double weight) {
    for (const auto& entry : mime::split_addresses(field)) {
      std::string trimmed = app::trim(entry);
      std::string address, name;
      auto lt = trimmed.rfind('<');
      auto gt = trimmed.rfind('>');
      if (lt != std::string::npos && gt != std::string::npos && lt < gt) {
        address = app::trim(std::string_view(trimmed).substr(lt + 1, gt - lt - 1));
        name = app::trim(strip_quotes(app::trim(std::string_view(trimmed).substr(0, lt))));
      } else {
        address = strip_quotes(trimmed);
      }
      std::string email = app::to_lower(address);
      if (email.find('@') == std::string::npos || email.find(' ') != std::string::npos) continue;
      std::string_view local = std::string_view(email).substr(0, email.find('@'));
      if (std::any_of(kRobotParts.begin(), kRobotParts.end(),
                      [&](std::string_view p) { return local.find(p) != std::string_view::npos; }))
        continue;
      if (name.find('@') != std::string::npos) name.clear();
      if (is_own(email)) continue;
      auto [it, fresh] = by_email.try_emplace(email);
      if (fresh) it->second.order = by_email.size();
      it->second.score += weight;
      if (it->second.name.empty() && !name.empty()) it->second.name = std::move(name);
    }
  }
};

}  // namespace

std::vector<Contact> build_contacts(const std::vector<db::AddressRow>& rows, const std::vector<std::string>& own,
                                    int64_t now_ms) {
  Book book{{}, own};
  for (const auto& row : rows) {
    int64_t age = std::max<int64_t>(0, now_ms - row.internal_date);
    double r = 1.0 / (double(age) / 86'400'000.0 / 90.0 + 1.0);
    if (row.sent) {
      book.add_field(row.to_addr, 3 * r);
      book.add_field(row.cc, 2 * r);
    } else {
      book.add_field(row.from_addr, 1 * r);
      book.add_field(row.cc, 0.3 * r);
    }
  }
  std::vector<std::pair<size_t, Contact>> all;
  all.reserve(book.by_email.size());
  for (auto& [email, e] : book.by_email) all.push_back({e.order, Contact{std::move(e.name), email, e.score}});
  // First-seen order among equal scores keeps the answer the same from call to call.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    if (a.second.score != b.second.score) return a.second.score > b.second.score;
    return a.first < b.first;
  });
  std::vector<Contact> out;
  out.reserve(std::min(all.size(), kMaxContacts));
  for (auto& [order, c] : all) {
    if (out.size() == kMaxContacts) break;
    out.push_back(std::move(c));
  }
  return out;
}

Result<std::vector<Contact>> list_contacts(app::AppState& state) {
  db::DbPtr store = state.db();
  std::vector<std::string> own;
  if (auto mine = state.setting("account_email"); !mine.empty()) own.push_back(mine);
  state.read_accounts([&](const accounts::Store& s) {
    for (const auto& a : s.accounts)
      if (!a.email.empty()) own.push_back(a.email);
    return 0;
  });
  return rt::blocking([store, own]() -> Result<std::vector<Contact>> {
    TB_ASSIGN(auto rows, store->address_rows(kContactRows));
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    return build_contacts(rows, own, now);
  });
}

}  // namespace mail
