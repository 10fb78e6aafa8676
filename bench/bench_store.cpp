// Builds a synthetic mailbox of 100,000 messages in about 30,000 threads
// and prints median timings of the store's hot paths.
//
//   bench_store [folder [--reuse]]   (default: a fresh folder under the temp folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "accounts/accounts.h"
#include "app/app_state.h"
#include "app/dispatch.h"
#include "app/runtime.h"
#include "app/state_registry.h"
#include "db/db.h"
#include "db/files.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessages = 100000;
constexpr int kThreads = 30000;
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

double median_ms(const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < kRuns; ++i) {
    auto a = Clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

template <class R>
void must(const R& r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path dir = argc > 1 ? fs::path(argv[1])
                          : fs::temp_directory_path() / ("bench_store-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "selvas.sqlite3";
  // "--reuse": time the queries on a store built by an earlier run.
  bool reuse = argc > 2 && std::string(argv[2]) == "--reuse" && fs::exists(file);
  if (!reuse) db::remove_store_files(file);
  auto opened = db::Db::open(file);
  must(opened, "open");
  db::DbPtr store = *opened;

  // Thread sizes 1..6 (about 3.3 on average), dates over three years.
  Rng r;
  const int64_t start = 1609459200000;  // 2021-01-01
  const int64_t span = 3LL * 365 * 86400000;
  std::vector<db::Message> all;
  all.reserve(kMessages);
  for (int t = 0; all.size() < static_cast<size_t>(kMessages); t = (t + 1) % kThreads) {
    int64_t base = start + r.below(span);
    int n = 1 + static_cast<int>(r.below(6));
    for (int k = 0; k < n && all.size() < static_cast<size_t>(kMessages); ++k) {
      db::Message m;
      size_t i = all.size();
      m.id = "18c" + std::to_string(100000000 + i);
      m.thread_id = "t" + std::to_string(t) + "-" + std::to_string(base % 1000);
      m.from_addr = "Vardenis " + std::to_string(r.below(500)) + " <asmuo" + std::to_string(r.below(500)) + "@pvz.lt>";
      m.to_addr = "as@pvz.lt";
      m.subject = "Re: " + r.word() + " " + r.word() + " " + r.word();
      m.date = "Mon, 15 Jan 2024 10:00:00 +0200";
      m.body_text = body(r, 2000, i % 20000 == 7);
      m.snippet = m.body_text.substr(0, 120);
      m.body_html = "<div>" + m.body_text.substr(0, 600) + "</div>";
      m.internal_date = base + k * 3600000LL + r.below(3600000);
      m.labels = labels_for(r, &m.is_unread);
      m.message_id_header = "<" + m.id + "@pvz.lt>";
      if (r.chance(0.10)) m.attachments = {{"ANGj" + m.id, "failas.pdf", "application/pdf", 120000, std::nullopt}};
      all.push_back(std::move(m));
    }
  }

  // Upserts, timed in batches of 1,000.
  std::vector<double> rates = {0};
  auto build_start = Clock::now();
  if (!reuse) rates.clear();
  for (size_t i = 0; !reuse && i < all.size(); i += 1000) {
    auto a = Clock::now();
    for (size_t j = i; j < std::min(all.size(), i + 1000); ++j) must(store->upsert(all[j]), "upsert");
    double s = std::chrono::duration<double>(Clock::now() - a).count();
    rates.push_back(1000.0 / s);
  }
  double build_s = std::chrono::duration<double>(Clock::now() - build_start).count();
  std::sort(rates.begin(), rates.end());
  std::printf("messages: %lld, threads: ~%d, build %.1f s\n",
              static_cast<long long>(store->message_count()), kThreads, build_s);
  if (reuse) {
    std::printf("upsert                       skipped (--reuse)\n");
  } else {
    std::printf("upsert                       median %10.0f msg/s (target > 2000)\n", rates[rates.size() / 2]);
  }

  // A deep page: the cursor after ten pages of the inbox.
  std::optional<int64_t> before;
  for (int p = 0; p < 10; ++p) {
    auto page = store->list("inbox", "", 100, before);
    must(page, "list");
    if (page->empty()) break;
    before = page->back().internal_date;
  }

  auto list_ms = [&](const char* folder, std::optional<int64_t> b) {
    return median_ms([&] { must(store->list(folder, "", 100, b), "list"); });
  };
  std::printf("list inbox first page         median %8.2f ms (target < 10)\n", list_ms("inbox", std::nullopt));
  std::printf("list inbox page 11 (before)   median %8.2f ms\n", list_ms("inbox", before));
  std::printf("list all first page           median %8.2f ms\n", list_ms("all", std::nullopt));
  std::printf("list label:Label_3 first page median %8.2f ms\n", list_ms("label:Label_3", std::nullopt));
  std::printf("folder_counts                 median %8.2f ms (target < 30)\n",
              median_ms([&] { (void)store->folder_counts(); }));

  // The page and the counts as the interface asks for them: through the
  // dispatcher, JSON arguments in and the JSON answer text out.
  auto state = std::make_shared<app::AppState>(dir, store, accounts::Store::load(dir));
  app::set_state(state);
  auto dispatched_ms = [&](const char* name, const nlohmann::ordered_json& args) {
    return median_ms([&] {
      std::promise<std::string> answer;
      auto fut = answer.get_future();
      app::command_dispatcher(name, args, [&](Result<nlohmann::ordered_json> r) {
        answer.set_value(r.ok() ? r.value().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) : r.error());
      });
      if (fut.get().empty()) std::exit(1);
    });
  };
  nlohmann::ordered_json first = {{"folder", "inbox"}, {"search", ""}, {"before", nullptr}};
  nlohmann::ordered_json deep = {{"folder", "inbox"}, {"search", ""}, {"before", before ? *before : 0}};
  std::printf("list_messages inbox (JSON)    median %8.2f ms (target < 15)\n", dispatched_ms("list_messages", first));
  std::printf("list_messages page 11 (JSON)  median %8.2f ms (target < 15)\n", dispatched_ms("list_messages", deep));
  std::printf("counts (JSON)                 median %8.2f ms (target < 15)\n",
              dispatched_ms("counts", nlohmann::ordered_json::object()));
  std::printf("list_contacts 20,000 rows     median %8.2f ms (target < 200)\n",
              dispatched_ms("list_contacts", nlohmann::ordered_json::object()));
  rt::drain();
  app::set_state(nullptr);

  for (const char* w : {kVeryCommonWord, kCommonWord, kRareWord}) {
    auto all_hits = store->search_text({w}, kMessages);
    must(all_hits, "search");
    double ms = median_ms([&] { must(store->search_text({w}, 20), "search"); });
    std::printf("search_text %-22s median %8.2f ms (target < 20; \"%s\", %zu hits)\n",
                w == kRareWord ? "rare word" : w == kCommonWord ? "common word" : "very common word", ms, w,
                all_hits->size());
  }

  uintmax_t size = 0;
  for (const auto& f : db::store_files(file)) {
    std::error_code ec;
    auto s = fs::file_size(f, ec);
    if (!ec) size += s;
  }
  std::printf("store on disk                 %10.1f MB\n", static_cast<double>(size) / 1e6);
  if (argc <= 1) fs::remove_all(dir);
  return 0;
}
