// IMAP synchronisation figures against a local Dovecot, printed in one run
// on the same mailbox:
//   - the raw UID FETCH of every body (no parsing, no storing), the limit;
//   - the same bodies fetched in pages of 50, each with a NOOP, as a fill asks;
//   - the program's first sync and then filling the inbox to its end, page
//     after page as the interface asks for them;
//   - isync's mbsync pulling the same mailbox into a Maildir, when installed
//     (bench/setup.sh installs it).
// The servers need root inside a private network namespace (bench_peers.h):
//   unshare --net bash -c 'ip link set lo up; build/rel/bench_imap --messages 20000'
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_peers.h"
#include "db/db.h"
#include "imap/imap_client.h"
#include "imap_acc/session.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/sync.h"
#include "support/random_mail.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
double secs(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Options {
  int messages = 5000;
  std::string mix = "realistic";
  fs::path cache = "/tmp/bench_imap-mailboxes";
};

void usage(FILE* to) {
  std::fprintf(to,
               "usage: bench_imap [--messages N] [--size-mix realistic|small] [--cache FOLDER]\n"
               "  --messages N     messages in the Inbox (default 5000)\n"
               "  --size-mix MIX   realistic: 2 KB to 200 KB, about one in five with an attachment,\n"
               "                   some multipart/alternative with HTML; small: 1.5 to 8 KB (default realistic)\n"
               "  --cache FOLDER   where generated mailboxes are kept for later runs\n"
               "                   (default /tmp/bench_imap-mailboxes)\n");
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
    } else if (a == "--size-mix" && i + 1 < argc) {
      o.mix = argv[++i];
    } else if (a == "--cache" && i + 1 < argc) {
      o.cache = argv[++i];
    } else {
      usage(stderr);
      std::exit(2);
    }
  }
  if (o.messages < 1 || (o.mix != "realistic" && o.mix != "small")) {
    usage(stderr);
    std::exit(2);
  }
  return o;
}

const char* kWords[] = {"labas", "susitikimas", "ataskaita", "sąskaita", "projektas", "rytoj", "šiandien",
                        "ąžuolas", "klientas", "sutartis", "terminas", "mokėjimas", "ačiū", "pranešimas",
                        "meeting", "invoice", "report", "schedule", "budget", "please"};

std::string text(std::mt19937& rng, size_t bytes) {
  std::string out;
  while (out.size() < bytes) {
    out += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    out += (rng() % 12 == 0) ? ".\r\n" : " ";
  }
  return out;
}

using testing_support::base64_lines;
using testing_support::log_size;

// Message i of the mailbox; every seventh answers an earlier one.
std::string message(std::mt19937& rng, int i, bool realistic) {
  std::string head = "From: Siuntėjas " + std::to_string(i % 97) + " <s" + std::to_string(i % 97) +
                     "@tarnbell.test>\r\nTo: bench@tarnbell.test\r\nSubject: Laiškas " + std::to_string(i) +
                     "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0200\r\nMessage-ID: <bench-" + std::to_string(i) +
                     "@tarnbell.test>\r\nMIME-Version: 1.0\r\n";
  if (i > 7 && i % 7 == 0) head += "In-Reply-To: <bench-" + std::to_string(i - 1 - static_cast<int>(rng() % 6)) + "@tarnbell.test>\r\n";
  bool attachment = realistic ? rng() % 5 == 0 : i % 10 == 0;
  size_t total = realistic ? (attachment ? log_size(rng, 20000, 200000) : log_size(rng, 2000, 40000))
                           : 1500 + rng() % 6000;
  size_t body_size = attachment ? std::min<size_t>(total / 4, 6000) : total;
  std::string body = text(rng, body_size);
  if (attachment) {
    std::string blob = base64_lines(rng, total - body_size);
    return head + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
           body + "\r\n--b\r\nContent-Type: application/pdf; name=\"ataskaita.pdf\"\r\nContent-Disposition: attachment; filename=\"ataskaita.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + blob + "--b--\r\n";
  }
  if (i % 3 == 0) {
    std::string half = body.substr(0, body.size() / 2);
    return head + "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
           half + "\r\n--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + half +
           "</p></body></html>\r\n--a--\r\n";
  }
  return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

// The mailbox as Maildir files, made once per size and mix and kept in the
// cache folder; a run links them into its user's Maildir.
fs::path mailbox(const Options& o, size_t* bytes) {
  fs::path dir = o.cache / (std::to_string(o.messages) + "-" + o.mix);
  fs::path done = dir / "complete";
  *bytes = 0;
  if (!fs::exists(done)) {
    fs::remove_all(dir);
    fs::create_directories(dir / "cur");
    std::mt19937 rng(42);
    auto t0 = Clock::now();
    for (int i = 1; i <= o.messages; ++i) {
      // Base names in delivery order, so that the server numbers the UIDs in it.
      char name[64];
      std::snprintf(name, sizeof name, "%010d.bench:2,", i);
      std::ofstream(dir / "cur" / name, std::ios::binary) << message(rng, i, o.mix == "realistic");
    }
    std::ofstream(done) << "ok\n";
    std::printf("mailbox made in %.1f s: %s\n", secs(t0, Clock::now()), dir.c_str());
  }
  for (const auto& e : fs::directory_iterator(dir / "cur")) *bytes += e.file_size();
  return dir;
}

int run(const char* cmd) { return std::system(cmd); }

}  // namespace

int main(int argc, char** argv) {
  Options opt = parse_options(argc, argv);
  size_t bytes = 0;
  fs::path made = mailbox(opt, &bytes);

  BenchPeers peers_run("bench_imap");
  if (!peers_run.ok()) return 1;
  const std::string& dir = peers_run.dir();
  const auto& peers = peers_run.peers();
  auto user = peers.new_user();
  accounts::Conn conn = peers.conn(user);

  // The user's Maildir: hard links to the kept files, owned by the mail user.
  fs::path home = fs::path(peers.dir) / "mail" / user.email;
  fs::path maildir = home / "Maildir";
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir / sub);
  for (const auto& e : fs::directory_iterator(made / "cur")) {
    std::error_code ec;
    fs::create_hard_link(e.path(), maildir / "cur" / e.path().filename(), ec);
    if (ec) fs::copy_file(e.path(), maildir / "cur" / e.path().filename());
  }
  run(("chown -R 65534:65534 '" + home.string() + "'").c_str());
  double mb = static_cast<double>(bytes) / 1e6;
  std::printf("inbox: %d messages, %.1f MB (%s mix)\n", opt.messages, mb, opt.mix.c_str());

  // The server indexes the folder once, untimed; then the raw fetch.
  double raw_rate = 0;
  {
    auto s = imap_acc::connect(conn);
    if (!s.ok()) {
      std::fprintf(stderr, "bench_imap: %s\n", s.error().c_str());
      return 1;
    }
    auto box = s->select("INBOX");
    if (!box.ok() || box->exists != static_cast<std::uint32_t>(opt.messages)) {
      std::fprintf(stderr, "bench_imap: the server does not see the mailbox\n");
      return 1;
    }
    (void)s->uid_fetch("1:*", "(UID RFC822.SIZE)");
    size_t n = 0, got = 0;
    auto t0 = Clock::now();
    // 1:* in ranges of 1,000 UIDs, so that one reply never holds the whole mailbox.
    for (int from = 1; from <= opt.messages; from += 1000) {
      auto items = s->uid_fetch(std::to_string(from) + ":" + std::to_string(std::min(opt.messages, from + 999)),
                                "(BODY.PEEK[])");
      if (!items.ok()) {
        std::fprintf(stderr, "bench_imap: raw fetch: %s\n", items.error().c_str());
        return 1;
      }
      for (auto& it : *items) {
        ++n;
        got += it.body ? it.body->size() : 0;
      }
    }
    double t = secs(t0, Clock::now());
    raw_rate = n / t;
    std::printf("raw UID FETCH 1:* (BODY.PEEK[])    %6zu messages, %7.1f MB in %7.2f s = %6.0f messages/s, %6.1f MB/s\n",
                n, got / 1e6, t, raw_rate, got / 1e6 / t);
    imap_acc::logout(*s);
  }

  // The same bodies asked the way a fill asks them: pages of 50 from the
  // newest down, each followed by the NOOP after which the server has caught
  // up with what the fetch changed (its index), as every page of the fill
  // waits for. What any client paging like this can reach on this server.
  double paged_rate = 0;
  {
    auto s = imap_acc::connect(conn);
    if (!s.ok() || !s->select("INBOX").ok()) {
      std::fprintf(stderr, "bench_imap: paged fetch: no session\n");
      return 1;
    }
    size_t n = 0;
    auto t0 = Clock::now();
    for (int hi = opt.messages; hi >= 1; hi -= 50) {
      const int lo = std::max(1, hi - 49);
      auto items = s->uid_fetch(std::to_string(lo) + ":" + std::to_string(hi), "(BODY.PEEK[])");
      auto noop = s->run({imap::raw("NOOP")});
      if (!items.ok() || !noop.ok()) {
        std::fprintf(stderr, "bench_imap: paged fetch failed\n");
        return 1;
      }
      n += items->size();
    }
    double t = secs(t0, Clock::now());
    paged_rate = n / t;
    std::printf("raw pages of 50 + NOOP (newest first) %6zu messages            in %7.2f s = %6.0f messages/s, %3.0f %% of raw\n",
                n, t, paged_rate, 100.0 * paged_rate / raw_rate);
    imap_acc::logout(*s);
  }

  // The program: the first sync, then pages of 50 until the folder's start.
  double program_rate = 0;
  {
    auto opened = db::Db::open(dir + "/store.sqlite3");
    if (!opened.ok()) return 1;
    auto store = *opened;
    imap_acc::KeptSession kept;  // the mailbox's, as the program keeps one
    auto t0 = Clock::now();
    auto r = imap_acc::sync(kept, conn, store);
    auto t1 = Clock::now();
    if (!r.ok()) {
      std::fprintf(stderr, "bench_imap: sync: %s\n", r.error().c_str());
      return 1;
    }
    std::uint64_t pages = 0;
    for (;;) {
      auto n = imap_acc::fill_folder(kept, conn, store, "inbox", 50);
      if (!n.ok()) {
        std::fprintf(stderr, "bench_imap: fill_folder: %s\n", n.error().c_str());
        return 1;
      }
      if (*n == 0) break;
      ++pages;
    }
    auto t2 = Clock::now();
    auto stored = store->message_count();
    double t = secs(t0, t2);
    program_rate = stored / t;
    std::printf("first sync (%llu messages, %.2f s) + %llu pages of 50 (%.2f s)\n",
                static_cast<unsigned long long>(r->changed), secs(t0, t1), static_cast<unsigned long long>(pages),
                secs(t1, t2));
    std::printf("program: sync + filling to the end  %6lld messages            in %7.2f s = %6.0f messages/s, %6.1f MB/s\n",
                static_cast<long long>(stored), t, program_rate, mb / t);
    std::printf("  program / raw fetch             %6.0f %%\n", 100.0 * program_rate / raw_rate);
    std::printf("  program / raw pages of 50       %6.0f %%\n", 100.0 * program_rate / paged_rate);
  }

  // mbsync, when installed: the whole Inbox into a Maildir of its own.
  if (run("command -v mbsync >/dev/null 2>&1") == 0) {
    fs::path local = fs::path(dir) / "mbsync";
    fs::create_directories(local / "box");
    std::ofstream(local / "mbsyncrc") << "IMAPAccount bench\nHost localhost\nPort " << peers.imaps_port
                                      << "\nUser " << user.email << "\nPass " << user.password
                                      << "\nSSLType IMAPS\nCertificateFile " << peers.ca_file
                                      << "\n\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath "
                                      << (local / "box").string() << "/\nInbox " << (local / "box" / "INBOX").string()
                                      << "\n\nChannel inbox\nFar :remote:INBOX\nNear :local:INBOX\nSync Pull\nCreate Near\n"
                                      << "SyncState *\n";
    ::chmod((local / "mbsyncrc").c_str(), 0600);
    auto t0 = Clock::now();
    int rc = run(("mbsync -q -c '" + (local / "mbsyncrc").string() + "' inbox").c_str());
    double t = secs(t0, Clock::now());
    size_t n = 0;
    for (const char* sub : {"cur", "new"}) {
      std::error_code ec;
      for (auto it = fs::directory_iterator(local / "box" / "INBOX" / sub, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    }
    if (rc != 0) {
      std::printf("mbsync failed (exit %d)\n", rc);
    } else {
      double rate = n / t;
      std::printf("mbsync pull into a Maildir         %6zu messages            in %7.2f s = %6.0f messages/s, %6.1f MB/s\n",
                  n, t, rate, mb / t);
      std::printf("  program / mbsync                %6.2f x\n", program_rate / rate);
    }
  } else {
    std::printf("mbsync not installed (bench/setup.sh installs isync)\n");
  }
  return 0;
}
