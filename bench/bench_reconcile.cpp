// What keeping every stored message of a large Inbox equal to the server
// costs a sync, against a local Dovecot: with mod-sequences (CONDSTORE and
// QRESYNC, on 127.0.0.1) and without (the same server on 127.0.0.3, where it
// advertises neither). Every message of the folder is stored (rows written
// directly: the bodies play no part here). Printed per step: the time of the
// whole sync (connect, login and all five folders included) and what it
// changed; before this change a sync asked only the newest 500's flags.
//   unshare --net bash -c 'ip link set lo up; build/rel/bench_reconcile --messages 100000'
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_peers.h"
#include "db/batch.h"
#include "db/db.h"
#include "imap_acc/ids.h"
#include "imap/imap_client.h"
#include "imap_acc/reconcile.h"
#include "imap_acc/session.h"
#include "imap_acc/state.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/sync.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
double secs(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string tiny(int i) {
  return "From: Siuntėjas <s@tarnbell.test>\r\nTo: bench@tarnbell.test\r\nSubject: Laiškas " + std::to_string(i) +
         "\r\nMessage-ID: <r-" + std::to_string(i) + "@tarnbell.test>\r\nDate: Tue, 15 Dec 2026 10:00:00 +0200\r\n\r\nx\r\n";
}

// The mailbox's kept session, as the program keeps one.
imap_acc::KeptSession g_kept;

bool timed_sync(const char* what, const accounts::Conn& conn, const db::DbPtr& store) {
  auto t0 = Clock::now();
  auto r = imap_acc::sync(g_kept, conn, store);
  double t = secs(t0, Clock::now());
  if (!r.ok()) {
    std::fprintf(stderr, "bench_reconcile: %s: %s\n", what, r.error().c_str());
    return false;
  }
  std::printf("  %-58s %8.3f s, %6llu changed\n", what, t, static_cast<unsigned long long>(r->changed));
  return true;
}

// The other device: `n` changes of each kind spread over the whole folder.
bool change_elsewhere(const accounts::Conn& conn, int messages, int n, int round) {
  auto s = imap_acc::connect(conn);
  if (!s.ok() || !s->select("INBOX").ok()) return false;
  std::string seen, gone;
  for (int k = 0; k < n; ++k) {
    const int base = 1 + static_cast<int>((static_cast<long long>(messages) * k) / n) + 2 * round;
    seen += (seen.empty() ? "" : ",") + std::to_string(base);
    gone += (gone.empty() ? "" : ",") + std::to_string(base + 1);
  }
  bool ok = s->uid_store(seen, "+FLAGS.SILENT", {"\\Seen"}).ok() && s->uid_store(gone, "+FLAGS.SILENT", {"\\Deleted"}).ok() &&
            s->uid_expunge(gone).ok();
  imap_acc::logout(*s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int messages = 100000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--messages" && i + 1 < argc) messages = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: bench_reconcile [--messages N]   (default 100000)\n");
      return 2;
    }
  }
  if (messages < 1000) messages = 1000;

  BenchPeers peers_run("bench_reconcile");
  if (!peers_run.ok()) return 1;
  const auto& peers = peers_run.peers();
  auto user = peers.new_user();
  accounts::Conn with = peers.conn(user);
  accounts::Conn without = with;
  without.imap_host = "127.0.0.3";

  fs::path home = fs::path(peers.dir) / "mail" / user.email;
  fs::path maildir = home / "Maildir";
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir / sub);
  for (int i = 1; i <= messages; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%010d.bench:2,", i);
    std::ofstream(maildir / "cur" / name, std::ios::binary) << tiny(i);
  }
  std::system(("chown -R 65534:65534 '" + home.string() + "'").c_str());

  // The server indexes the folder once, untimed.
  std::uint32_t validity = 0;
  {
    auto s = imap_acc::connect(with);
    if (!s.ok()) {
      std::fprintf(stderr, "bench_reconcile: %s\n", s.error().c_str());
      return 1;
    }
    auto box = s->select("INBOX");
    if (!box.ok() || box->exists != static_cast<std::uint32_t>(messages)) {
      std::fprintf(stderr, "bench_reconcile: the server does not see the mailbox\n");
      return 1;
    }
    validity = box->uidvalidity.value_or(0);
    (void)s->uid_fetch("1:*", "(UID FLAGS)");
    auto t0 = Clock::now();
    auto newest = s->uid_fetch(std::to_string(messages - imap_acc::kReconcileWindow + 1) + ":*", "(UID FLAGS)");
    double t_newest = secs(t0, Clock::now());
    t0 = Clock::now();
    auto all = s->uid_fetch("1:*", "(UID FLAGS)");
    double t_all = secs(t0, Clock::now());
    if (!newest.ok() || !all.ok()) return 1;
    std::printf("inbox: %d messages, all stored\n", messages);
    std::printf("  %-58s %8.3f s\n", "UID FETCH of the newest 500's flags (what sync checked before)", t_newest);
    std::printf("  %-58s %8.3f s\n", "UID FETCH 1:* (UID FLAGS), the whole folder at once", t_all);
    imap_acc::logout(*s);
  }

  auto opened = db::Db::open(fs::path(peers_run.dir()) / "store.sqlite3");
  if (!opened.ok()) return 1;
  db::DbPtr store = *opened;
  auto written = store->write_batch([&](db::Batch& b) -> Status {
    for (int i = 1; i <= messages; ++i) {
      db::Message m;
      m.id = imap_acc::make_id("inbox", validity, static_cast<std::uint32_t>(i));
      m.thread_id = "t" + util::short_hash(m.id);
      m.subject = "Laiškas " + std::to_string(i);
      m.labels = "INBOX,UNREAD";
      m.is_unread = true;
      m.internal_date = 1700000000000LL + i;
      TB_TRY(b.upsert(m));
    }
    return ok();
  });
  if (!written.ok()) return 1;
  {
    auto t0 = Clock::now();
    auto known = imap_acc::known_uids(*store, "inbox", validity);
    if (!known.ok()) return 1;
    std::printf("  %-58s %8.3f s\n", "reading the stored UIDs (every sync, before this change too)", secs(t0, Clock::now()));
  }

  for (const auto* conn : {&with, &without}) {
    const bool modseqs = conn == &with;
    std::printf("%s:\n", modseqs ? "with CONDSTORE and QRESYNC" : "without mod-sequences (127.0.0.3)");
    imap_acc::State st = imap_acc::State::load(*store);
    st.folders["inbox"] = imap_acc::Folder{"INBOX", validity, static_cast<std::uint32_t>(messages)};
    if (!imap_acc::State::save(st, *store).ok()) return 1;
    if (!timed_sync(modseqs ? "first sync: every stored message checked once" : "sync: the newest 500 and one chunk below",
                    *conn, store))
      return 1;
    if (!timed_sync("sync, nothing changed", *conn, store)) return 1;
    if (!change_elsewhere(with, messages, 100, modseqs ? 0 : 1)) return 1;
    if (!timed_sync("sync after 100 read and 100 expunged elsewhere, spread out", *conn, store)) return 1;
    if (!modseqs) {
      // How many syncs until the change at the oldest message is seen.
      int syncs = 0;
      auto t0 = Clock::now();
      while (syncs < 1000) {
        ++syncs;
        if (!imap_acc::sync(g_kept, *conn, store).ok()) return 1;
        auto l = store->labels_of(imap_acc::make_id("inbox", validity, 3));
        if (std::find(l.begin(), l.end(), "UNREAD") == l.end()) break;
      }
      std::printf("  %-58s %8d syncs, %.3f s\n", "further syncs until the oldest change is seen", syncs,
                  secs(t0, Clock::now()));
    }
  }
  return 0;
}
