// Builds a synthetic mailbox (100,000 messages in about 30,000 threads by
// default) and prints median timings of the store's hot paths.
//
//   bench_store [--messages N] [--index-steps] [--dir FOLDER [--reuse]] [--search-only | --contacts-only]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "accounts/accounts.h"
#include "app/app_state.h"
#include "app/dispatch.h"
#include "util/runtime.h"
#include "app/state_registry.h"
#include "db/addresses.h"
#include "db/db.h"
#include "db/batch.h"
#include "db/files.h"
#include "startup/commands.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 21;
constexpr const char* kRareWord = "zebrakalnis";

// Lithuanian and English words; with generated words they form a
// vocabulary drawn with Zipf frequencies, as in real text.
const std::vector<std::string> kCore = {
    "susitikimas", "projektas", "ataskaita", "rytoj", "šiandien", "žinutė", "pranešimas",
    "užsakymas", "mokėjimas", "dėkoju", "prašau", "laiškas", "pridedu", "dokumentą", "sutartis",
    "klientas", "vadovas", "darbuotojai", "biudžetas", "ketvirtis", "planas", "žąsis", "ąžuolas",
    "čiuožykla", "ėjimas", "įmonė", "šaltinis", "ūkis", "žemė", "invoice", "meeting", "project",
    "report", "tomorrow", "today", "message", "order", "payment", "thanks", "please", "attached",
    "document", "contract", "customer", "manager", "budget", "quarter", "schedule", "review",
    "release", "deadline", "update", "question", "answer", "team", "office", "travel"};
constexpr const char* kVeryCommonWord = "ir";  // rank 0: in nearly every message
constexpr const char* kCommonWord = "sąskaita";  // rank 300
constexpr int kVocabulary = 4000;

std::vector<std::string> make_vocabulary() {
  const char* syl[] = {"ka", "la", "ma", "ra", "ta", "vi", "jo", "nu", "sė", "kų", "žy", "čia",
                       "šo", "pė", "dį", "gu", "bo", "ro", "lis", "tas", "nė", "ūr", "ąs", "ės"};
  std::mt19937_64 g(7);
  std::vector<std::string> v;
  while (v.size() < static_cast<size_t>(kVocabulary)) {
    std::string w;
    int n = 2 + static_cast<int>(g() % 3);
    for (int i = 0; i < n; ++i) w += syl[g() % std::size(syl)];
    v.push_back(w);
  }
  v[0] = kVeryCommonWord;
  v[300] = kCommonWord;
  for (size_t i = 0; i < kCore.size(); ++i) v[5 + i * 40] = kCore[i];
  return v;
}

struct Options {
  int messages = 100000;
  std::filesystem::path dir;  // empty: a fresh folder, removed at the end
  bool reuse = false;
  bool search_only = false;  // time the full-text searches alone
  bool contacts_only = false;  // time the address list alone
  bool index_steps = false;  // the substring index's steps after every chunk
};

void usage(FILE* to) {
  std::fprintf(to,
               "usage: bench_store [--messages N] [--index-steps] [--dir FOLDER [--reuse]]\n"
               "                   [--search-only | --contacts-only]\n"
               "  --messages N   size of the synthetic mailbox (default 100000)\n"
               "  --index-steps  after every 1,000 messages written, fill the substring index to the end\n"
               "                 (as the background loop does when idle); default: fill it once at the end\n"
               "  --dir FOLDER   keep the store in FOLDER (default: a temporary folder, removed)\n"
               "  --reuse        time the queries on the store an earlier run left in FOLDER\n"
               "  --search-only  time the full-text searches and nothing else\n"
               "  --contacts-only  time the address list and nothing else (the steps fill its table first)\n");
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      std::exit(0);
    } else if (a == "--messages" && i + 1 < argc) {
      o.messages = std::atoi(argv[++i]);
    } else if (a == "--dir" && i + 1 < argc) {
      o.dir = argv[++i];
    } else if (a == "--reuse") {
      o.reuse = true;
    } else if (a == "--search-only") {
      o.search_only = true;
    } else if (a == "--contacts-only") {
      o.contacts_only = true;
    } else if (a == "--index-steps") {
      o.index_steps = true;
    } else {
      usage(stderr);
      std::exit(2);
    }
  }
  if (o.messages < 1000) {
    std::fprintf(stderr, "bench_store: --messages must be at least 1000\n");
    std::exit(2);
  }
  return o;
}

struct Rng {
  std::mt19937_64 g{20240115};
  std::vector<std::string> vocab = make_vocabulary();
  std::discrete_distribution<size_t> zipf = [] {
    std::vector<double> w;
    for (int i = 0; i < kVocabulary; ++i) w.push_back(1.0 / (i + 1));
    return std::discrete_distribution<size_t>(w.begin(), w.end());
  }();
  int64_t below(int64_t n) { return static_cast<int64_t>(g() % static_cast<uint64_t>(n)); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(g) < p; }
  const std::string& word() { return vocab[zipf(g)]; }
};

std::string body(Rng& r, size_t bytes, bool rare) {
  std::string out;
  while (out.size() < bytes) {
    out += r.word();
    out += r.chance(0.08) ? ".\n" : " ";
  }
  if (rare) out += std::string(" ") + kRareWord;
  return out;
}

std::string labels_for(Rng& r, bool* unread) {
  std::vector<std::string> l;
  double p = std::uniform_real_distribution<double>(0, 1)(r.g);
  if (p < 0.40) {
    l.push_back("INBOX");
    l.push_back("CATEGORY_PERSONAL");
  } else if (p < 0.60) {
    l.push_back("SENT");
  } else if (p < 0.87) {
    l.push_back("CATEGORY_UPDATES");  // archived
  } else if (p < 0.92) {
    l.push_back("TRASH");
  } else if (p < 0.97) {
    l.push_back("SPAM");
  } else {
    l.push_back("DRAFT");
  }
  if (r.chance(0.05)) l.push_back("STARRED");
  if (r.chance(0.10)) l.push_back("IMPORTANT");
  if (r.chance(0.15)) l.push_back("Label_" + std::to_string(1 + r.below(20)));
  *unread = l[0] != "SENT" && l[0] != "DRAFT" && r.chance(0.12);
  if (*unread) l.push_back("UNREAD");
  return db::join_labels(l);
}

// Median and minimum of repeated runs; the minimum is the figure least
// disturbed by other work on the machine.
struct Timing {
  double median = 0, min = 0;
};

Timing time_ms(const std::function<void()>& fn, const std::function<void()>& ahead = nullptr) {
  std::vector<double> t;
  for (int i = 0; i < kRuns; ++i) {
    if (ahead) ahead();
    auto a = Clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t.front()};
}

void print(const char* what, Timing t, const char* note = "") {
  std::printf("%-34s median %8.2f ms  min %8.2f ms  %s\n", what, t.median, t.min, note);
}

template <class R>
void must(const R& r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().c_str());
    std::exit(1);
  }
}

// The synthetic mailbox, made message by message: thread sizes 1..6 (about
// 3.5 on average), dates over three years.
class Mailbox {
 public:
  explicit Mailbox(int messages) : total_(messages), threads_(std::max(1, messages * 3 / 10)) {}
  bool done() const { return made_ >= total_; }
  db::Message next() {
    if (k_ >= n_) {
      t_ = (t_ + 1) % threads_;
      base_ = kStart + r_.below(kSpan);
      n_ = 1 + static_cast<int>(r_.below(6));
      k_ = 0;
    }
    db::Message m;
    int64_t i = made_++;
    m.id = "18c" + std::to_string(100000000 + i);
    m.thread_id = "t" + std::to_string(t_) + "-" + std::to_string(base_ % 1000);
    m.from_addr = "Vardenis " + std::to_string(r_.below(500)) + " <asmuo" + std::to_string(r_.below(500)) + "@pvz.lt>";
    m.to_addr = "as@pvz.lt";
    m.subject = "Re: " + r_.word() + " " + r_.word() + " " + r_.word();
    m.date = "Mon, 15 Jan 2024 10:00:00 +0200";
    m.body_text = body(r_, 2000, i % 20000 == 7);
    m.snippet = m.body_text.substr(0, 120);
    m.body_html = "<div>" + m.body_text.substr(0, 600) + "</div>";
    m.internal_date = base_ + k_ * 3600000LL + r_.below(3600000);
    m.labels = labels_for(r_, &m.is_unread);
    m.message_id_header = "<" + m.id + "@pvz.lt>";
    if (r_.chance(0.10)) m.attachments = {{"ANGj" + m.id, "failas.pdf", "application/pdf", 120000, std::nullopt}};
    ++k_;
    return m;
  }
  int threads() const { return threads_; }

 private:
  static constexpr int64_t kStart = 1609459200000;  // 2021-01-01
  static constexpr int64_t kSpan = 3LL * 365 * 86400000;
  Rng r_;
  int total_, threads_;
  int made_ = 0, t_ = -1, n_ = 0, k_ = 0;
  int64_t base_ = 0;
};

// The same statement on a plain connection to the same file: the floor that
// the store's own call is compared with.
class Plain {
 public:
  explicit Plain(const std::filesystem::path& file) { sqlite3_open_v2(file.c_str(), &c_, SQLITE_OPEN_READONLY, nullptr); }
  ~Plain() { sqlite3_close(c_); }
  Timing time(const std::string& sql, const std::vector<std::string>& texts) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "plain: %s\n", sqlite3_errmsg(c_));
      std::exit(1);
    }
    Timing t = time_ms([&] {
      sqlite3_reset(st);
      for (size_t i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(st) == SQLITE_ROW) {
      }
    });
    sqlite3_finalize(st);
    return t;
  }

 private:
  sqlite3* c_ = nullptr;
};

// Rows a step of the substring index takes, as the background loop's.
constexpr int kStepRows = 300;

// The substring index's steps run until no row is left.
struct Steps {
  int64_t steps = 0;
  double seconds = 0, longest_ms = 0;
  void run(db::Db& store) {
    for (;;) {
      auto a = Clock::now();
      auto left = store.index_substrings(kStepRows);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
      must(left, "index_substrings");
      ++steps;
      seconds += ms / 1000;
      longest_ms = std::max(longest_ms, ms);
      if (!*left) return;
    }
  }
};

// Runs `sql` on the file; exits on failure, naming `what`.
void exec_or_exit(const std::filesystem::path& file, const char* sql, const char* what) {
  sqlite3* c = nullptr;
  char* e = nullptr;
  if (sqlite3_open(file.c_str(), &c) != SQLITE_OK || sqlite3_exec(c, sql, nullptr, nullptr, &e) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", what, e ? e : sqlite3_errmsg(c));
    std::exit(1);
  }
  sqlite3_close(c);
}

// Makes the file one that a build without the substring index wrote.
void make_old(const std::filesystem::path& file) {
  exec_or_exit(file,
               "DROP TRIGGER msg_sub_ad; DROP TABLE msg_sub; DROP TABLE msg_sub_cursor; "
               "DROP TRIGGER IF EXISTS msg_tail_ad; DROP TABLE IF EXISTS msg_tail; "
               "DROP TABLE IF EXISTS msg_tail_cursor; DROP VIEW IF EXISTS msg_tail_text; "
               "PRAGMA user_version = 1; PRAGMA wal_checkpoint(TRUNCATE);",
               "make_old");
}

// Makes the file one that a build without the contact list's address table wrote.
void drop_address_table(const std::filesystem::path& file) {
  exec_or_exit(file,
               "DROP TRIGGER msg_addr_ai; DROP TRIGGER msg_addr_au; DROP TRIGGER msg_addr_ad; "
               "DROP TABLE msg_addr; DROP TABLE msg_addr_cursor; PRAGMA user_version = 5; "
               "PRAGMA wal_checkpoint(TRUNCATE);",
               "drop_address_table");
}

// The megabytes of the file's pages that one table takes; -1 without the
// library's page statistics.
double table_mb(const std::filesystem::path& file, const char* table) {
  sqlite3* c = nullptr;
  sqlite3_stmt* st = nullptr;
  double mb = -1;
  if (sqlite3_open_v2(file.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(c, "SELECT sum(pgsize) FROM dbstat WHERE name = ?1", -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) mb = sqlite3_column_double(st, 0) / 1e6;
  }
  sqlite3_finalize(st);
  sqlite3_close(c);
  return mb;
}

// A command as the interface calls it: through the dispatcher, JSON
// arguments in and the JSON answer text out. `ahead` runs before each
// call, outside its time.
Timing dispatched_ms(const char* name, const nlohmann::ordered_json& args,
                     const std::function<void()>& ahead = nullptr) {
  return time_ms([&] {
    std::promise<std::string> answer;
    auto fut = answer.get_future();
    app::command_dispatcher(name, args, [&](Result<nlohmann::ordered_json> r) {
      answer.set_value(r.ok() ? r.value().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                              : r.error());
    });
    if (fut.get().empty()) std::exit(1);
  }, ahead);
}

// The address list of the compose view, the app state already set.
void time_contacts(db::Db& store) {
  print("list_contacts (JSON)", dispatched_ms("list_contacts", nlohmann::ordered_json::object()), "(target <= 20)");
  // A write to the settings, none to the messages.
  static int n = 0;
  print("list_contacts after a write (JSON)", dispatched_ms("list_contacts", nlohmann::ordered_json::object(), [&] {
          must(store.set_setting("bench_store_write", std::to_string(++n)), "set_setting");
        }), "(target <= 20)");
  // A write to a message that leaves its addresses as they were.
  print("list_contacts after a flag (JSON)", dispatched_ms("list_contacts", nlohmann::ordered_json::object(), [&] {
          const bool star = ++n % 2 == 1;
          must(store.modify_message_labels("18c100000000", star ? std::vector<std::string>{"STARRED"}
                                                                 : std::vector<std::string>{},
                                           star ? std::vector<std::string>{} : std::vector<std::string>{"STARRED"}),
               "modify_message_labels");
        }), "(target <= 20)");
  // A message newer than any, from a sender not seen before: the
  // newest addresses are no longer those the list was read from.
  print("list_contacts after new mail (JSON)", dispatched_ms("list_contacts", nlohmann::ordered_json::object(), [&] {
          ++n;
          db::Message m;
          m.id = "bench-contacts-" + std::to_string(n) + "-" + std::to_string(::getpid());
          m.thread_id = m.id;
          m.from_addr = "Naujas " + std::to_string(n) + " <naujas" + std::to_string(n) + "@pvz.lt>";
          m.labels = "INBOX";
          m.internal_date = 4102444800000 + n;
          must(store.upsert(m), "upsert");
        }), "(target <= 20)");
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  Options opt = parse_options(argc, argv);
  startup::install_commands();
  bool keep = !opt.dir.empty();
  fs::path dir = keep ? opt.dir : fs::temp_directory_path() / ("bench_store-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "selvas.sqlite3";
  bool reuse = opt.reuse && fs::exists(file);
  if (!reuse) db::remove_store_files(file);
  auto opened = db::Db::open(file);
  must(opened, "open");
  db::DbPtr store = *opened;

  // Upserts: the first 2,000 one at a time (each its own commit), the rest
  // in transactions of 20 (one fetched chunk) and of 500 (what a fetch
  // writes at once when its commits fall behind), alternating per 1,000.
  Mailbox box(opt.messages);
  std::vector<double> single, by20, by500;
  double last20 = 0, last500 = 0;
  Steps during;  // with --index-steps
  auto build_start = Clock::now();
  int written = 0;
  while (!reuse && !box.done()) {
    std::vector<db::Message> chunk;
    for (int j = 0; j < 1000 && !box.done(); ++j) chunk.push_back(box.next());
    const size_t per = written < 2000 ? 1 : (written / 1000) % 2 ? 500 : 20;
    auto a = Clock::now();
    for (size_t j = 0; j < chunk.size(); j += per) {
      if (per == 1) {
        must(store->upsert(chunk[j]), "upsert");
        continue;
      }
      must(store->write_batch([&](db::Batch& b) -> Status {
        for (size_t k = j; k < std::min(chunk.size(), j + per); ++k) TB_TRY(b.upsert(chunk[k]));
        return ok();
      }), "write_batch");
    }
    double rate = static_cast<double>(chunk.size()) / std::chrono::duration<double>(Clock::now() - a).count();
    (per == 1 ? single : per == 20 ? by20 : by500).push_back(rate);
    (per == 20 ? last20 : last500) = rate;
    written += static_cast<int>(chunk.size());
    if (opt.index_steps) during.run(*store);
  }
  double build_s = std::chrono::duration<double>(Clock::now() - build_start).count();
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  std::printf("messages: %lld, threads: ~%d, build %.1f s\n", static_cast<long long>(store->message_count()),
              box.threads(), build_s);
  if (reuse) {
    std::printf("upsert                             skipped (--reuse)\n");
  } else {
    std::printf("upsert one by one (own commit)     median %8.0f msg/s\n", median(single));
    std::printf("upsert 20 per transaction          median %8.0f msg/s, at the end %8.0f msg/s\n", median(by20), last20);
    std::printf("upsert 500 per transaction         median %8.0f msg/s, at the end %8.0f msg/s (target >= 5000)\n",
                median(by500), last500);
    if (opt.index_steps) {
      std::printf("  substring index filled after every 1,000 messages: %lld steps, %.1f s, %.0f rows/s, "
                  "longest step %.1f ms; writes and steps together %.0f msg/s\n",
                  static_cast<long long>(during.steps), during.seconds, written / during.seconds, during.longest_ms,
                  written / build_s);
    } else {
      std::printf("  substring index not filled while writing (--index-steps to fill it after every chunk)\n");
    }
  }

  if (opt.contacts_only) {
    Steps fill;
    fill.run(*store);
    std::printf("steps left after the writes: %lld\n", static_cast<long long>(fill.steps - 1));
    print("address_rows 20,000", time_ms([&] { must(store->address_rows(20000), "address_rows"); }));
    app::set_state(std::make_shared<app::AppState>(dir, store, accounts::Store::load(dir)));
    time_contacts(*store);
    rt::drain();
    app::set_state(nullptr);
    store.reset();
    if (!keep) fs::remove_all(dir);
    return 0;
  }

  auto list_ms = [&](const char* folder, const char* q, std::optional<int64_t> b) {
    return time_ms([&] { must(store->list(folder, q, 100, b), "list"); });
  };
  if (!opt.search_only) {
    if (!opt.index_steps && !reuse) {
      print("list inbox, search text, nothing indexed", list_ms("inbox", "ataskait", std::nullopt));
      print("list all, \"zebrakal\", nothing indexed", list_ms("all", "zebrakal", std::nullopt));
    }
    // The store as a build without the substring index left it: opening it
    // must not build the index; the steps fill it afterwards.
    store.reset();
    make_old(file);
    auto a = Clock::now();
    auto again = db::Db::open(file);
    must(again, "open");
    store = *again;
    std::printf("open of a store without the substring index %8.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    print("list inbox, search text, index empty", list_ms("inbox", "ataskait", std::nullopt));
    Steps fill;
    fill.run(*store);
    std::printf("substring index filled by steps of %d: %lld steps, %.1f s, %.0f rows/s, longest step %.1f ms\n",
                kStepRows, static_cast<long long>(fill.steps), fill.seconds, store->message_count() / fill.seconds,
                fill.longest_ms);

    // The contact list's address table, as a store of the version before
    // it gets it: empty at the open, then filled by the same steps (the
    // substring index already full, they fill the table alone).
    store.reset();
    drop_address_table(file);
    a = Clock::now();
    auto stepped = db::Db::open(file);
    must(stepped, "open");
    store = *stepped;
    std::printf("open of a store without the address table %8.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    auto newest_rows = [&] { return time_ms([&] { must(store->address_rows(20000), "address_rows"); }); };
    print("address_rows 20,000, table empty", newest_rows());
    Steps addresses;
    addresses.run(*store);
    std::printf("address table filled by steps of %lld rows: %lld steps, %.1f s, %.0f rows/s, longest step %.1f ms, "
                "%.1f MB\n",
                static_cast<long long>(kStepRows * db::kAddressRowsPerIndexedRow), static_cast<long long>(addresses.steps), addresses.seconds,
                store->message_count() / addresses.seconds, addresses.longest_ms, table_mb(file, "msg_addr"));
    print("address_rows 20,000, table filled", newest_rows());
  }

  if (!opt.search_only) {
    // A deep page: the cursor after ten pages of the inbox.
    std::optional<int64_t> before;
    for (int p = 0; p < 10; ++p) {
      auto page = store->list("inbox", "", 100, before);
      must(page, "list");
      if (page->empty()) break;
      before = page->back().internal_date;
    }

    print("list inbox first page", list_ms("inbox", "", std::nullopt), "(target <= 5 at 100k, <= 10 at 1M)");
    print("list inbox page 11 (before)", list_ms("inbox", "", before));
    print("list all first page", list_ms("all", "", std::nullopt));
    print("list label:Label_3 first page", list_ms("label:Label_3", "", std::nullopt));
    print("list snoozed (empty)", list_ms("snoozed", "", std::nullopt), "(target <= 5)");
    print("list cat:newsletter (empty)", list_ms("cat:newsletter", "", std::nullopt), "(target <= 5)");
    print("list inbox, search text \"ataskait\"", list_ms("inbox", "ataskait", std::nullopt),
          "(target <= 20 at 100k, <= 100 at 1M)");
    // What the list is asked while the first letters are typed.
    print("list inbox, search text \"z\"", list_ms("inbox", "z", std::nullopt), "(target <= 20 at 100k, <= 100 at 1M)");
    print("list inbox, search text \"ze\"", list_ms("inbox", "ze", std::nullopt), "(target <= 20 at 100k, <= 100 at 1M)");
    print("list all, search text \"zebrakal\"", list_ms("all", "zebrakal", std::nullopt));
    print("folder_counts", time_ms([&] { (void)store->folder_counts(); }), "(target <= 10 at 1M)");

    // The page and the counts as the interface asks for them: through the
    // dispatcher, JSON arguments in and the JSON answer text out.
    auto state = std::make_shared<app::AppState>(dir, store, accounts::Store::load(dir));
    app::set_state(state);
    nlohmann::ordered_json first = {{"folder", "inbox"}, {"search", ""}, {"before", nullptr}};
    nlohmann::ordered_json deep = {{"folder", "inbox"}, {"search", ""}, {"before", before ? *before : 0}};
    print("list_messages inbox (JSON)", dispatched_ms("list_messages", first));
    print("list_messages page 11 (JSON)", dispatched_ms("list_messages", deep));
    print("counts (JSON)", dispatched_ms("counts", nlohmann::ordered_json::object()));
    time_contacts(*store);
    rt::drain();
    app::set_state(nullptr);
  }

  // Full-text search: the store's call, then the bare ranked match on a
  // plain connection (rowids only) as the floor.
  Plain plain(file);
  struct Search {
    const char* what;
    std::vector<std::string> words;
  } searches[] = {{"very common word", {kVeryCommonWord}}, {"common word", {kCommonWord}},
                  {"rare word", {kRareWord}},              {"two terms", {kCommonWord, "projektas"}},
                  {"prefix pro*", {"pro*"}}};
  for (const auto& q : searches) {
    auto all_hits = store->search_text(q.words, opt.messages);
    must(all_hits, "search");
    Timing t = time_ms([&] { must(store->search_text(q.words, 20), "search"); });
    std::string match;
    for (const auto& w : q.words) {
      if (auto term = db::search_term(w)) match += (match.empty() ? "" : " OR ") + *term;
    }
    Timing floor = plain.time("SELECT rowid FROM msg_fts WHERE msg_fts MATCH ?1 ORDER BY rank LIMIT 20", {match});
    // Every hit read once, ranked or not: what no ranking over this index
    // can go below.
    Timing walk = plain.time("SELECT rowid FROM msg_fts WHERE msg_fts MATCH ?1", {match});
    std::string label = std::string("search_text ") + q.what;
    char note[200];
    std::snprintf(note, sizeof note,
                  "(%zu hits; plain ranked match min %.2f ms, ratio %.1f; bare walk of the hits min %.2f ms; "
                  "target <= 20 at 100k, <= 50 at 1M)",
                  all_hits->size(), floor.min, floor.min > 0 ? t.min / floor.min : 0.0, walk.min);
    print(label.c_str(), t, note);
  }

  // New mail the steps have not reached yet: its rows are read besides the
  // index's candidates.
  if (!reuse && !opt.search_only) {
    Mailbox more(opt.messages + 500);
    for (int i = 0; i < opt.messages; ++i) (void)more.next();
    must(store->write_batch([&](db::Batch& b) -> Status {
      while (!more.done()) TB_TRY(b.upsert(more.next()));
      return ok();
    }), "write_batch");
    print("list inbox, search text, 500 new rows not yet indexed", list_ms("inbox", "ataskait", std::nullopt));
    print("list all, search text \"zebrakal\", 500 not indexed", list_ms("all", "zebrakal", std::nullopt));
  }

  uintmax_t size = 0;
  for (const auto& f : db::store_files(file)) {
    std::error_code ec;
    auto s = fs::file_size(f, ec);
    if (!ec) size += s;
  }
  std::printf("store on disk                      %10.1f MB\n", static_cast<double>(size) / 1e6);
  store.reset();
  if (!keep) fs::remove_all(dir);
  return 0;
}
