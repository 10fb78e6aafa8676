#include "mail/contacts.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/app_state.h"
#include "mail/mailbox.h"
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
  size_t address = 0;  // the email's number among those the parses have seen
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
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::string> own;
  std::unordered_map<std::string, std::vector<Entry>, Hash, std::equal_to<>> fields;
  std::unordered_map<std::string_view, size_t> addresses{};  // keys in the entries

  // The addresses of a field's text; none for an empty text. The entries
  // stay where they are until the parses are dropped.
  const std::vector<Entry>* parse(std::string_view field) {
    if (field.empty()) return nullptr;
    if (auto it = fields.find(field); it != fields.end()) return &it->second;
    std::string text(field);
    auto parsed = parse_field(text, own);
    auto& entries = fields.emplace(std::move(text), std::move(parsed)).first->second;
    for (Entry& e : entries) e.address = addresses.try_emplace(e.email, addresses.size()).first->second;
    return &entries;
  }
};

// An address row with its message's rowid and the parsed texts of the two
// fields it counts: To and Cc of a sent message, From and Cc of another.
struct CountedRow {
  db::AddressRow row;
  int64_t rowid = 0;
  const std::vector<Entry>* first = nullptr;
  const std::vector<Entry>* cc = nullptr;
};

CountedRow counted_row(db::AddressRow row, int64_t rowid, Parses& parses) {
  CountedRow out{std::move(row), rowid, nullptr, nullptr};
  out.first = parses.parse(out.row.sent ? out.row.to_addr : out.row.from_addr);
  out.cc = parses.parse(out.row.cc);
  return out;
}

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
};

Book read_book(const std::vector<CountedRow>& rows, const Parses& parses) {
  Book book;
  size_t mentions = 0;
  for (const auto& r : rows) mentions += (r.first ? r.first->size() : 0) + (r.cc ? r.cc->size() : 0);
  book.mentions.reserve(mentions);
  constexpr size_t kUnseen = std::numeric_limits<size_t>::max();
  std::vector<size_t> person_of(parses.addresses.size(), kUnseen);  // by the parses' address number
  auto add = [&](const std::vector<Entry>* parsed, double weight, int64_t date) {
    if (!parsed) return;
    for (const Entry& e : *parsed) {
      size_t& person = person_of[e.address];
      if (person == kUnseen) {
        person = book.people.size();
        book.people.push_back({e.email, {}});
      }
      Book::Person& p = book.people[person];
      if (p.name.empty() && !e.name.empty()) p.name = e.name;
      book.mentions.push_back({person, weight, date});
    }
  };
  for (const auto& r : rows) {
    add(r.first, r.row.sent ? 3 : 1, r.row.internal_date);
    add(r.cc, r.row.sent ? 2 : 0.3, r.row.internal_date);
  }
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

// Both in the address rows' order: newest first, equal dates the later stored first.
bool newer(const CountedRow& a, const db::AddressRowView& b) {
  if (a.row.internal_date != b.internal_date) return a.row.internal_date > b.internal_date;
  return a.rowid > b.rowid;
}

bool same_row(const CountedRow& a, const db::AddressRowView& b) {
  return a.rowid == b.rowid && a.row.internal_date == b.internal_date && a.row.sent == b.sent &&
         a.row.from_addr == b.from_addr && a.row.to_addr == b.to_addr && a.row.cc == b.cc;
}

// What a ContactCache keeps. After a write the rows are read again and
// matched with the kept ones, so that a row still there is neither copied
// nor parsed again, and the book stays when the rows are all the same.
struct Kept {
  std::weak_ptr<db::Db> store;
  int64_t limit = 0;
  db::Db::ChangeMark mark;
  Parses parses;
  std::vector<CountedRow> rows;
  std::vector<CountedRow> spare;  // the next read's room, kept to spare its allocation
  std::shared_ptr<const Book> book;  // of `rows`, as of `mark`; none when unknown
};

Kept& kept_of(const std::shared_ptr<void>& kept) { return *static_cast<Kept*>(kept.get()); }

// The parses are dropped when they grow well past what one book reads,
// so that texts of rows long gone do not pile up.
constexpr size_t kMaxKeptParses = 3 * kContactRows;

// The book of the store's newest address rows, under the cache's lock.
Result<std::shared_ptr<const Book>> current_book(Kept& k, const db::DbPtr& store, const std::vector<std::string>& own,
                                                 int64_t limit) {
  if (k.store.lock() != store || k.limit != limit || k.parses.own != own) {
    k = Kept{};
    k.store = store;
    k.limit = limit;
    k.parses.own = own;
  }
  // The mark is taken before the rows are read: a write between the two
  // leaves a mark the next call does not find again.
  const db::Db::ChangeMark mark = store->change_mark();
  if (k.book && k.mark == mark) return k.book;
  if (k.parses.fields.size() > kMaxKeptParses) {
    k.rows.clear();  // they point into the parses
    k.parses.fields.clear();
    k.parses.addresses.clear();
  }
  std::shared_ptr<const Book> before = std::exchange(k.book, nullptr);
  std::vector<CountedRow>& old = k.rows;
  std::vector<CountedRow>& next = k.spare;
  next.clear();
  next.reserve(std::min(static_cast<size_t>(std::max<int64_t>(limit, 0)), old.size() + 256));
  size_t j = 0;
  bool same = true;
  auto read = store->visit_address_rows(limit, [&](const db::AddressRowView& v) {
    while (j < old.size() && newer(old[j], v)) ++j;  // rows gone since
    if (j < old.size() && same_row(old[j], v)) {
      same = same && j == next.size();
      next.push_back(std::move(old[j++]));
      return;
    }
    same = false;
    next.push_back(counted_row({std::string(v.from_addr), std::string(v.to_addr), std::string(v.cc), v.sent,
                                v.internal_date},
                               v.rowid, k.parses));
  });
  if (!read.ok()) {
    k.rows.clear();
    k.spare.clear();
    return read.take_err();
  }
  same = same && next.size() == old.size();
  std::swap(k.rows, k.spare);
  k.spare.clear();
  k.book = same && before ? before : std::make_shared<const Book>(read_book(k.rows, k.parses));
  k.mark = mark;
  return k.book;
}

}  // namespace

std::vector<Contact> build_contacts(const std::vector<db::AddressRow>& rows, const std::vector<std::string>& own,
                                    int64_t now_ms) {
  Parses parses{own, {}};
  std::vector<CountedRow> counted;
  counted.reserve(rows.size());
  for (const auto& r : rows) counted.push_back(counted_row(r, 0, parses));
  return score(read_book(counted, parses), now_ms);
}

ContactCache::ContactCache() : kept_(std::make_shared<Kept>()) {}

void ContactCache::drop() {
  std::lock_guard lock(mu_);
  kept_of(kept_) = Kept{};
}

Result<std::vector<Contact>> newest_contacts(ContactCache& cache, const db::DbPtr& store,
                                             const std::vector<std::string>& own, int64_t now_ms, int64_t rows) {
  std::shared_ptr<const Book> book;
  {
    std::lock_guard lock(cache.mu_);
    TB_ASSIGN(book, current_book(kept_of(cache.kept_), store, own, rows));
  }
  return score(*book, now_ms);
}

Result<std::vector<Contact>> list_contacts(app::AppState& state) {
  db::DbPtr store = state.db();
  std::shared_ptr<Mailbox> box = mailbox_of(state);  // its cache, for as long as the read takes
  std::vector<std::string> own;
  if (auto mine = state.setting("account_email"); !mine.empty()) own.push_back(mine);
  state.read_accounts([&](const accounts::Store& s) {
    for (const auto& a : s.accounts)
      if (!a.email.empty()) own.push_back(a.email);
    return 0;
  });
  return rt::blocking([box, store, own]() -> Result<std::vector<Contact>> {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    return newest_contacts(box->contacts(), store, own, now);
  });
}

}  // namespace mail
