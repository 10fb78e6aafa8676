// Synchronisation figures. Gmail against the loopback fake of Google with
// Gmail's per-user quota (250 units a second, beyond it 429): a full sync
// that stores 200 new messages, then an incremental sync of 200 more, at 0,
// 50 and 100 ms a request, with the requests made and the peak concurrency
// and quota units per second the fake saw; then the fetching of 300
// messages alone at 20, 50, 100 and 200 ms a request, with its average and
// peak units per second (targets: average >= 200, no second over 250) and
// the calls refused. With "expiry N...": the full sync after an expired
// history id over N stored messages (100 changed and 10 deleted on the
// server meanwhile), which reads every stored message's labels again: its
// requests, quota units and time, and whether the store matches the server.
// IMAP against the test
// Dovecot: a first sync of 200 Inbox messages, then an incremental sync of
// 500 delivered after it. Prints messages per second.
// The mail servers need root inside a private network namespace (bench_peers.h).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "bench_peers.h"
#include "db/batch.h"
#include "db/db.h"
#include "fakes/google_fake.h"
#include "gmail/bulk.h"
#include "gmail/client.h"
#include "gmail/sync_ops.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/sync.h"
#include "support/temp_dir.h"

namespace {

// Gmail's quota units a user may spend in a second.
constexpr int kGmailQuota = 250;

std::string raw(int i) {
  std::string body;
  for (int k = 0; k < 40; ++k) body += "Sveiki, tai bandomasis laiškas numeris " + std::to_string(i) + ".\r\n";
  return "From: Ona <ona@example.lt>\r\nTo: me@example.lt\r\nSubject: Laiškas " + std::to_string(i) +
         "\r\nDate: Wed, 16 Dec 2026 09:00:00 +0200\r\nMessage-ID: <bench-" + std::to_string(i) +
         "@example.lt>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// First sync of `first` Inbox messages, then the timed incremental sync of
// `added` more, delivered over LMTP in between.
int imap_incremental(int first, int added) {
  BenchPeers run("bench_sync");
  if (!run.ok()) return 1;
  const auto& peers = run.peers();
  auto user = peers.new_user();
  accounts::Conn conn = peers.conn(user);
  auto deliver = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      if (auto d = peers.deliver(user.email, raw(i)); !d.ok()) {
        std::fprintf(stderr, "deliver: %s\n", d.error().c_str());
        return false;
      }
    return true;
  };
  auto store = db::Db::open(run.dir() + "/imap.sqlite3");
  if (!store.ok()) {
    std::fprintf(stderr, "%s\n", store.error().c_str());
    return 1;
  }
  imap_acc::KeptSession kept;  // the mailbox's, as the program keeps one
  // One timed sync; the rate counts the messages it changed.
  auto timed_sync = [&](const char* what) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = imap_acc::sync(kept, conn, *store);
    double secs = seconds_since(t0);
    if (!r.ok()) {
      std::fprintf(stderr, "imap %s sync: %s\n", what, r.error().c_str());
      return false;
    }
    std::printf("imap %s sync: %llu changes, %zu announced, in %.3f s, %.0f messages/s\n", what,
                static_cast<unsigned long long>(r->changed), r->new_mail.size(), secs, r->changed / secs);
    return true;
  };
  if (!deliver(0, first) || !timed_sync("first")) return 1;
  if (!deliver(first, first + added) || !timed_sync("incremental")) return 1;
  return 0;
}

// One user at the fake with Gmail's quota, every request answered after
// `latency`, and an empty store; `store` is null (and the reason printed)
// when the store did not open.
struct GmailBench {
  explicit GmailBench(std::chrono::milliseconds latency) {
    google.add_user(me);
    google.set_latency(latency);
    google.set_quota(kGmailQuota);
    api = gmail::Api{google.endpoints().gmail_api, google.issue_access_token(me)};
    auto opened = db::Db::open(dir / "bench.sqlite3");
    if (opened.ok())
      store = *opened;
    else
      std::fprintf(stderr, "%s\n", opened.error().c_str());
  }
  std::string me = "me@example.lt";
  fakes::FakeGoogle google;
  testing_support::TempDir dir;
  db::DbPtr store;
  gmail::Api api;
};

// A full sync of `n` messages, then an incremental sync of `n` more, with
// every Gmail request answered after `latency`; prints the rates, the
// requests made, and the peak concurrency and quota use the fake saw.
int gmail_run(int n, std::chrono::milliseconds latency) {
  GmailBench b(latency);
  if (!b.store) return 1;
  auto& [me, google, dir, store, api] = b;
  const long long ms = latency.count();

  for (int i = 0; i < n; ++i) google.add_message(me, raw(i), {"INBOX", "UNREAD"});
  google.clear_requests();
  auto t0 = std::chrono::steady_clock::now();
  auto full = gmail::sync_gmail(*store, api, me);
  double full_s = seconds_since(t0);
  if (!full.ok()) {
    std::fprintf(stderr, "full sync: %s\n", full.error().c_str());
    return 1;
  }
  std::printf("gmail full sync, %lld ms a request: %llu changes in %.3f s, %.0f messages/s, %zu requests\n", ms,
              static_cast<unsigned long long>(full->changed), full_s, n / full_s, google.requests().size());

  for (int i = n; i < 2 * n; ++i) google.add_message(me, raw(i), {"INBOX", "UNREAD"});
  google.clear_requests();
  t0 = std::chrono::steady_clock::now();
  auto inc = gmail::sync_gmail(*store, api, me);
  double inc_s = seconds_since(t0);
  if (!inc.ok()) {
    std::fprintf(stderr, "incremental sync: %s\n", inc.error().c_str());
    return 1;
  }
  std::printf("gmail incremental sync, %lld ms a request: %llu changes, %zu announced, in %.3f s, %.0f messages/s, %zu requests\n",
              ms, static_cast<unsigned long long>(inc->changed), inc->new_mail.size(), inc_s, n / inc_s,
              google.requests().size());
  auto load = google.load();
  std::printf("gmail, %lld ms a request: peak %d requests at once, peak %d quota units in one second, %d refused\n",
              ms, load.peak_concurrency, load.peak_units_per_second, load.refused);
  return 0;
}

// The fetching of `n` messages the store lacks, every request answered
// after `latency`: the quota units the fake counted over the time taken,
// and its busiest second.
int gmail_fetch(int n, std::chrono::milliseconds latency) {
  GmailBench b(latency);
  if (!b.store) return 1;
  auto& [me, google, dir, store, api] = b;
  for (int i = 0; i < n; ++i) google.add_message(me, raw(i), {"INBOX"});
  google.reset_load();
  auto t0 = std::chrono::steady_clock::now();
  auto fetched = gmail::fetch_missing(*store, api, google.message_ids(me), false);
  double secs = seconds_since(t0);
  if (!fetched.ok()) {
    std::fprintf(stderr, "fetch: %s\n", fetched.error().c_str());
    return 1;
  }
  auto load = google.load();
  std::printf("gmail fetch of %d, %3lld ms a request: %zu stored in %.2f s, average %.0f units/s, peak %d units in "
              "one second, peak %d requests at once, %d refused (target: average >= 200, peak <= 250)\n",
              n, static_cast<long long>(latency.count()), fetched->size(), secs, load.units / secs,
              load.peak_units_per_second, load.peak_concurrency, load.refused);
  return 0;
}

// A store of `n` messages equal to the server's, then changes on the server
// while the history id expires; the timed full sync that follows.
int gmail_expiry(int n, std::chrono::milliseconds latency) {
  GmailBench b(latency);
  if (!b.store) return 1;
  auto& [me, google, dir, store, api] = b;
  const int64_t start = 1700000000000;
  std::vector<db::Message> rows;
  rows.reserve(n);
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> labels{"INBOX"};
    if (i % 3 == 0) labels.push_back("UNREAD");
    const std::string raw_text = "From: Ona <ona@example.lt>\r\nSubject: Laiškas " + std::to_string(i) + "\r\n\r\nSveiki\r\n";
    db::Message m;
    m.id = google.add_message(me, raw_text, labels, "", start + i * 1000LL);
    m.thread_id = m.id;
    m.from_addr = "Ona <ona@example.lt>";
    m.subject = "Laiškas " + std::to_string(i);
    m.internal_date = start + i * 1000LL;
    m.labels = i % 3 == 0 ? "INBOX,UNREAD" : "INBOX";
    m.is_unread = i % 3 == 0;
    rows.push_back(std::move(m));
  }
  auto written = store->write_batch([&](db::Batch& batch) -> Status {
    for (const auto& m : rows) TB_TRY(batch.upsert(m));
    return ok();
  });
  if (!written.ok() || !store->set_setting("history_id", google.history_id(me)).ok()) {
    std::fprintf(stderr, "store: %s\n", written.ok() ? "history id" : written.error().c_str());
    return 1;
  }
  google.expire_history(me);
  const std::vector<std::string> kinds[] = {{"TRASH"}, {"STARRED"}, {"UNREAD"}};
  std::set<std::string> touched;
  for (int k = 0; k < 100; ++k) {
    const auto& id = rows[(k * 7919) % n].id;
    google.modify_labels(me, id, kinds[k % 3], k % 3 == 0 ? std::vector<std::string>{"INBOX"} : std::vector<std::string>{});
    touched.insert(id);
  }
  for (int k = 0; k < 10; ++k) {
    const auto& id = rows[(k * 104729 + 1) % n].id;
    google.delete_message(me, id);
    touched.insert(id);
  }

  google.reset_load();
  google.clear_requests();
  auto t0 = std::chrono::steady_clock::now();
  auto r = gmail::sync_gmail(*store, api, me);
  double secs = seconds_since(t0);
  if (!r.ok()) {
    std::fprintf(stderr, "expired full sync: %s\n", r.error().c_str());
    return 1;
  }
  // The changed and deleted messages and every 97th other one, against the
  // server (the fake finds a message by going through them all).
  std::set<std::string> checked = touched;
  for (int i = 0; i < n; i += 97) checked.insert(rows[i].id);
  int wrong = 0;
  for (const auto& id : checked) {
    const auto resource = google.message(me, id, "minimal");
    if (resource.is_null()) {
      wrong += store->exists(id) ? 1 : 0;
      continue;
    }
    std::set<std::string> want, have;
    for (const auto& l : resource["labelIds"]) want.insert(l.get<std::string>());
    for (const auto& l : store->labels_of(id)) have.insert(l);
    if (want != have || !store->exists(id)) ++wrong;
  }
  auto load = google.load();
  std::printf("gmail full sync after an expired history, %d stored, %lld ms a request: %llu changes in %.1f s, "
              "%zu requests, %lld quota units (average %.0f/s, peak %d in one second), %d refused, %d of %zu "
              "checked messages differing from the server\n",
              n, static_cast<long long>(latency.count()), static_cast<unsigned long long>(r->changed), secs,
              google.requests().size(), static_cast<long long>(load.units), load.units / secs,
              load.peak_units_per_second, load.refused, wrong, checked.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "expiry") {
    for (int i = 2; i < argc; ++i)
      if (gmail_expiry(std::atoi(argv[i]), std::chrono::milliseconds(50)) != 0) return 1;
    return 0;
  }
  for (int ms : {0, 50, 100})
    if (gmail_run(200, std::chrono::milliseconds(ms)) != 0) return 1;
  for (int ms : {20, 50, 100, 200})
    if (gmail_fetch(300, std::chrono::milliseconds(ms)) != 0) return 1;
  return imap_incremental(200, 500);
}
