#include "mail/contacts.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/app_state.h"
#include "util/runtime.h"
#include "util/text.h"
#include "mime/addresses.h"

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

// One address of a field's text with the name the text gives it.
struct Entry {
  std::string email;
  std::string name;
};

// The addresses of one field's text in their order, the own ones and
// those of automatic senders left out.
std::vector<Entry> parse_field(const std::string& field, const std::vector<std::string>& own) {
  std::vector<Entry> out;
  for (const auto& entry : mime::split_addresses(field)) {
    std::string trimmed(util::text::trim(entry));
    std::string address, name;
    auto lt = trimmed.rfind('<');
    auto gt = trimmed.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && lt < gt) {
      address = std::string(util::text::trim(std::string_view(trimmed).substr(lt + 1, gt - lt - 1)));
      name = std::string(util::text::trim(strip_quotes(util::text::trim(std::string_view(trimmed).substr(0, lt)))));
    } else {
      address = strip_quotes(trimmed);
    }
    std::string email = util::text::lower(address);
    if (email.find('@') == std::string::npos || email.find(' ') != std::string::npos) continue;
    std::string_view local = std::string_view(email).substr(0, email.find('@'));
    if (std::any_of(kRobotParts.begin(), kRobotParts.end(),
                    [&](std::string_view p) { return local.find(p) != std::string_view::npos; }))
      continue;
    if (name.find('@') != std::string::npos) name.clear();
    if (std::any_of(own.begin(), own.end(), [&](const std::string& o) { return util::text::iequals_ascii(o, email); }))
      continue;
    out.push_back({std::move(email), std::move(name)});
  }
  return out;
}

// Field texts already parsed for one set of own addresses. Kept from one
// book to the next: after a write most rows are those of the book before,
// and parsing their texts again was most of the time the book took.
struct Parses {
  std::vector<std::string> own;
  std::unordered_map<std::string, std::vector<Entry>> fields;
};

// The addresses of the rows, each counted with its row's weight for how
// the user dealt with it; what does not depend on the time of the call.
struct Book {
  struct Person {
    std::string email;
    std::string name;
  };
  struct Mention {
    size_t person = 0;
    double weight = 0;
    int64_t date = 0;
  };
  std::vector<Person> people;  // in the order first seen
  std::vector<Mention> mentions;  // in the rows' order
  std::unordered_map<std::string, size_t> by_email;

  // The people of one field's text, each with the name it gives; the
  // same text is looked up once per book (a sender writes again and again).
  struct Named {
    size_t person = 0;
    const std::string* name = nullptr;  // in the parses, which outlive the book's reading
  };
  std::unordered_map<std::string_view, std::vector<Named>> fields;

  const std::vector<Named>& read_field(const std::string& field, Parses& parses) {
    auto [parsed, unseen] = parses.fields.try_emplace(field);
    if (unseen) parsed->second = parse_field(field, parses.own);
    auto [at, fresh] = fields.try_emplace(parsed->first);
    if (!fresh) return at->second;
    for (const Entry& e : parsed->second) {
      auto [it, added] = by_email.try_emplace(e.email, people.size());
      if (added) people.push_back({e.email, {}});
      at->second.push_back({it->second, &e.name});
    }
    return at->second;
  }

  void add_field(const std::string& field, double weight, int64_t date, Parses& parses) {
    if (field.empty()) return;
    for (const Named& n : read_field(field, parses)) {
      Person& p = people[n.person];
      if (p.name.empty() && !n.name->empty()) p.name = *n.name;
      mentions.push_back({n.person, weight, date});
    }
  }
};

Book read_book(const std::vector<db::AddressRow>& rows, Parses& parses) {
  Book book;
  for (const auto& row : rows) {
    if (row.sent) {
      book.add_field(row.to_addr, 3, row.internal_date, parses);
      book.add_field(row.cc, 2, row.internal_date, parses);
    } else {
      book.add_field(row.from_addr, 1, row.internal_date, parses);
      book.add_field(row.cc, 0.3, row.internal_date, parses);
    }
  }
  book.fields.clear();  // its keys are the parses' own
  return book;
}

// Each mention weighs less the older its message is at `now_ms`.
std::vector<Contact> score(const Book& book, int64_t now_ms) {
  std::vector<double> scores(book.people.size(), 0.0);
  for (const auto& m : book.mentions) {
    int64_t age = std::max<int64_t>(0, now_ms - m.date);
    double r = 1.0 / (double(age) / 86'400'000.0 / 90.0 + 1.0);
    scores[m.person] += m.weight * r;
  }
  std::vector<size_t> order(book.people.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // First-seen order among equal scores keeps the answer the same from call to call.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (scores[a] != scores[b]) return scores[a] > scores[b];
    return a < b;
  });
  std::vector<Contact> out;
  out.reserve(std::min(order.size(), kMaxContacts));
  for (size_t i : order) {
    if (out.size() == kMaxContacts) break;
    out.push_back(Contact{book.people[i].name, book.people[i].email, scores[i]});
  }
  return out;
}

// The book of the rows last read, kept until the store changes: the
// compose view asks for the list each time it opens.
struct Kept {
  std::weak_ptr<db::Db> store;
  db::Db::ChangeMark mark;
  std::vector<std::string> own;
  std::shared_ptr<const std::vector<db::AddressRow>> rows;  // what the book was read from
  std::shared_ptr<const Book> book;
};
std::mutex g_kept_mu;
Kept g_kept;

// The parses kept between books, under their own lock while a book is read.
// Dropped when they grow well past what one book reads, so that texts of
// rows long gone do not pile up.
constexpr size_t kMaxKeptParses = 3 * kContactRows;
std::mutex g_parses_mu;
Parses g_parses;

std::shared_ptr<const Book> read_kept_parses(const std::vector<db::AddressRow>& rows,
                                             const std::vector<std::string>& own) {
  std::lock_guard lock(g_parses_mu);
  if (g_parses.own != own || g_parses.fields.size() > kMaxKeptParses) g_parses = Parses{own, {}};
  return std::make_shared<const Book>(read_book(rows, g_parses));
}

std::shared_ptr<const Book> kept_book(const db::DbPtr& store, const db::Db::ChangeMark& mark,
                                      const std::vector<std::string>& own) {
  std::lock_guard lock(g_kept_mu);
  if (g_kept.book && g_kept.store.lock() == store && g_kept.mark == mark && g_kept.own == own) return g_kept.book;
  return nullptr;
}

// The book kept, when it was read from these same rows.
std::shared_ptr<const Book> book_of_rows(const db::DbPtr& store, const std::vector<db::AddressRow>& rows,
                                         const std::vector<std::string>& own) {
  std::lock_guard lock(g_kept_mu);
  if (g_kept.book && g_kept.store.lock() == store && g_kept.own == own && *g_kept.rows == rows) return g_kept.book;
  return nullptr;
}

}  // namespace

std::vector<Contact> build_contacts(const std::vector<db::AddressRow>& rows, const std::vector<std::string>& own,
                                    int64_t now_ms) {
  Parses parses{own, {}};
  return score(read_book(rows, parses), now_ms);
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
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // The mark is taken before the rows are read: a write between the two
    // leaves a mark the next call does not find again.
    const db::Db::ChangeMark mark = store->change_mark();
    if (auto book = kept_book(store, mark, own)) return score(*book, now);
    TB_ASSIGN(auto read, store->address_rows(kContactRows));
    auto rows = std::make_shared<const std::vector<db::AddressRow>>(std::move(read));
    // Most writes (a flag, a setting, a label) leave the newest addresses
    // as they were, and the book read from them stays.
    auto book = book_of_rows(store, *rows, own);
    if (!book) book = read_kept_parses(*rows, own);
    Kept before;  // let go of outside the lock
    {
      std::lock_guard lock(g_kept_mu);
      before = std::exchange(g_kept, Kept{store, mark, own, rows, book});
    }
    return score(*book, now);
  });
}

}  // namespace mail
