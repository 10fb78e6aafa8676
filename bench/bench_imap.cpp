// IMAP synchronisation figures against a local Dovecot with 5,000 Inbox
// messages: the first sync, pages of older messages, and the raw UID FETCH
// of the same bodies (no parsing, no storing) as the limit.
// The servers need root inside a private network namespace (bench_peers.h).
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "bench_peers.h"
#include "db/db.h"
#include "imap_acc/ids.h"
#include "imap_acc/session.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"

namespace {

using Clock = std::chrono::steady_clock;
double secs(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

const char* kWords[] = {"labas", "susitikimas", "ataskaita", "sąskaita", "projektas", "rytoj", "šiandien",
                        "ąžuolas",  "klientas",   "sutartis",  "terminas",  "mokėjimas", "ačiū", "pranešimas"};

std::string text(std::mt19937& rng, size_t bytes) {
  std::string out;
  while (out.size() < bytes) {
    out += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    out += (rng() % 12 == 0) ? ".\r\n" : " ";
  }
  return out;
}

// Plain, alternative, and every tenth message with a ~60 KB attachment.
std::string message(std::mt19937& rng, int i) {
  std::string head = "From: Siuntėjas " + std::to_string(i % 97) + " <s" + std::to_string(i % 97) +
                     "@tarnbell.test>\r\nTo: bench@tarnbell.test\r\nSubject: Laiškas " + std::to_string(i) +
                     "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0200\r\nMessage-ID: <bench-" + std::to_string(i) +
                     "@tarnbell.test>\r\nMIME-Version: 1.0\r\n";
  std::string body = text(rng, 1500 + rng() % 6000);
  if (i % 10 == 0) {
    std::string blob;
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int l = 0; l < 800; ++l) {
      for (int k = 0; k < 76; ++k) blob.push_back(b64[rng() % 64]);
      blob += "\r\n";
    }
    return head + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
           body + "\r\n--b\r\nContent-Type: application/pdf; name=\"ataskaita.pdf\"\r\nContent-Disposition: attachment; filename=\"ataskaita.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + blob + "--b--\r\n";
  }
  if (i % 3 == 0)
    return head + "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
           body + "\r\n--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + body +
           "</p></body></html>\r\n--a--\r\n";
  return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

}  // namespace

int main() {
  const int kMessages = 5000;
  BenchPeers run("bench_imap");
  if (!run.ok()) return 1;
  const std::string& dir = run.dir();
  const auto& peers = run.peers();
  auto user = peers.new_user();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the servers re-read their users
  imap_acc::Conn conn = peers.conn(user);
  int rc = 0;
  {
    // Fill the Inbox over one session.
    std::mt19937 rng(42);
    auto s = imap_acc::connect(conn);
    if (!s.ok()) {
      std::fprintf(stderr, "bench_imap: %s\n", s.error().c_str());
      rc = 1;
    }
    size_t bytes = 0;
    auto t0 = Clock::now();
    for (int i = 1; rc == 0 && i <= kMessages; ++i) {
      auto m = message(rng, i);
      bytes += m.size();
      auto a = s->append("INBOX", {}, m);
      if (!a.ok()) {
        std::fprintf(stderr, "bench_imap: APPEND: %s\n", a.error().c_str());
        rc = 1;
      }
    }
    if (rc == 0) {
      imap_acc::logout(*s);
      std::printf("inbox: %d messages, %.1f MB, appended in %.2f s\n", kMessages, bytes / 1e6, secs(t0, Clock::now()));
    }
  }
  if (rc == 0) {
    auto opened = db::Db::open(dir + "/store.sqlite3");
    auto store = *opened;
    auto t0 = Clock::now();
    auto r = imap_acc::sync(conn, store);
    auto t1 = Clock::now();
    if (!r.ok()) {
      std::fprintf(stderr, "bench_imap: sync: %s\n", r.error().c_str());
      rc = 1;
    } else {
      std::printf("first sync: %llu messages in %.3f s = %.0f messages/s\n", (unsigned long long)r->changed,
                  secs(t0, t1), r->changed / secs(t0, t1));
      auto t2 = Clock::now();
      auto again = imap_acc::sync(conn, store);
      std::printf("unchanged sync: %.3f s (changed %llu)\n", secs(t2, Clock::now()),
                  again.ok() ? (unsigned long long)again->changed : 0ull);

      const int kPages = 20;
      std::uint64_t filled = 0;
      auto t3 = Clock::now();
      for (int p = 0; p < kPages; ++p) {
        auto n = imap_acc::fill_folder(conn, store, "inbox", 50);
        if (!n.ok()) {
          std::fprintf(stderr, "bench_imap: fill_folder: %s\n", n.error().c_str());
          rc = 1;
          break;
        }
        filled += *n;
      }
      auto t4 = Clock::now();
      if (rc == 0)
        std::printf("fill_folder: %d pages of 50 (%llu messages) in %.3f s = %.1f pages/s, %.0f messages/s\n", kPages,
                    (unsigned long long)filled, secs(t3, t4), kPages / secs(t3, t4), filled / secs(t3, t4));
    }
  }
  if (rc == 0) {
    // The limit: the same kind of fetch without parsing or storing.
    auto s = imap_acc::connect(conn);
    auto box = s->select("INBOX");
    auto raw = [&](std::uint32_t from, std::uint32_t to) {
      size_t n = 0, bytes = 0;
      std::vector<std::uint32_t> chunk;
      auto t0 = Clock::now();
      for (std::uint32_t uid = to; uid >= from; --uid) {
        chunk.push_back(uid);
        if (chunk.size() == 20 || uid == from) {
          auto items = s->uid_fetch(imap_acc::uid_set(chunk), "(UID FLAGS INTERNALDATE BODY.PEEK[])");
          if (items.ok())
            for (auto& it : *items) {
              ++n;
              bytes += it.body ? it.body->size() : 0;
            }
          chunk.clear();
        }
        if (uid == 0) break;
      }
      double t = secs(t0, Clock::now());
      std::printf("raw UID FETCH %u..%u in chunks of 20: %zu messages, %.1f MB in %.3f s = %.0f messages/s\n", from, to,
                  n, bytes / 1e6, t, n / t);
    };
    if (box.ok()) {
      raw(kMessages - 199, kMessages);
      raw(1, kMessages);
    }
    imap_acc::logout(*s);
  }
  return rc;
}
