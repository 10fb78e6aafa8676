// The memory one very large message costs on its way into the store: a
// plain-text message of --mb megabytes in the Inbox of a local Dovecot,
// below --small newer ones (250: more than the first sync takes, so the
// fill fetches it), fetched by the first sync and the fill as the
// interface asks for them. Printed: the process's peak resident memory
// over what it held before, as a multiple of the message's size.
// The servers need root inside a private network namespace (bench_peers.h):
//   unshare --net bash -c 'ip link set lo up; build/rel/bench_large_mail --mb 100'
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_peers.h"
#include "db/db.h"
#include "imap_acc/session.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/sync.h"

namespace {

using Clock = std::chrono::steady_clock;
double secs(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  return -1;
}

// The peak resident memory starts again from what is resident now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string big_message(const std::string& to, size_t bytes) {
  std::string m = "From: Ona <ona@tarnbell.test>\r\nTo: " + to +
                  "\r\nSubject: Didelis žurnalas\r\nDate: Tue, 01 Dec 2026 10:00:00 +0200\r\n"
                  "Message-ID: <didelis@tarnbell.test>\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  const std::string line = "Eilutė su žodžiais, kurie kartojasi: ataskaita, sąskaita, projektas, terminas.\r\n";
  m.reserve(bytes + line.size());
  while (m.size() < bytes) m += line;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  int mb = 100, small = 250;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--mb" && i + 1 < argc) mb = std::atoi(argv[++i]);
    else if (a == "--small" && i + 1 < argc) small = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: bench_large_mail [--mb N] [--small K]\n");
      return 2;
    }
  }
  BenchPeers run("bench_large_mail");
  if (!run.ok()) return 1;
  auto user = run.peers().new_user();
  accounts::Conn conn = run.peers().conn(user);
  size_t size = 0;
  {
    auto s = imap_acc::connect(conn);
    if (!s.ok()) {
      std::fprintf(stderr, "bench_large_mail: %s\n", s.error().c_str());
      return 1;
    }
    {
      std::string big = big_message(user.email, static_cast<size_t>(mb) << 20);
      size = big.size();
      auto a = s->append("INBOX", {}, big, "01-Dec-2026 10:00:00 +0200");
      if (!a.ok()) {
        std::fprintf(stderr, "bench_large_mail: append: %s\n", a.error().c_str());
        return 1;
      }
    }
    for (int i = 0; i < small; ++i) {
      auto a = s->append("INBOX", {}, "Subject: mažas " + std::to_string(i) + "\r\nMessage-ID: <m" + std::to_string(i) +
                                          "@tarnbell.test>\r\n\r\nSveiki\r\n", "02-Dec-2026 10:00:00 +0200");
      if (!a.ok()) return 1;
    }
    imap_acc::logout(*s);
  }
  auto opened = db::Db::open(run.dir() + "/store.sqlite3");
  if (!opened.ok()) return 1;
  auto store = *opened;

  reset_peak();
  const long before = status_kb("VmRSS");
  auto t0 = Clock::now();
  imap_acc::KeptSession kept;  // the mailbox's, as the program keeps one
  auto synced = imap_acc::sync(kept, conn, store);
  if (!synced.ok()) {
    std::fprintf(stderr, "bench_large_mail: sync: %s\n", synced.error().c_str());
    return 1;
  }
  int pages = 0;
  for (;;) {
    auto n = imap_acc::fill_folder(kept, conn, store, "inbox", 50);
    if (!n.ok()) {
      std::fprintf(stderr, "bench_large_mail: fill: %s\n", n.error().c_str());
      return 1;
    }
    if (*n == 0) break;
    ++pages;
  }
  const double took = secs(t0, Clock::now());
  const long peak = status_kb("VmHWM");
  const double over = (peak - before) / 1024.0;
  const double msg_mb = size / 1048576.0;
  std::printf("one %.1f MB plain-text message (+%d small) through the first sync and %d fill pages: %.1f s\n", msg_mb,
              small, pages, took);
  std::printf("  stored messages %lld\n", static_cast<long long>(store->message_count()));
  std::printf("  peak resident memory %.0f MB over the %.0f MB before = %.2f x the message's size\n", over,
              before / 1024.0, over / msg_mb);
  return 0;
}
