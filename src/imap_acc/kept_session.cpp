#include "imap_acc/kept_session.h"

#include <mutex>

namespace imap_acc {

namespace {

using Clock = std::chrono::steady_clock;

struct Kept {
  accounts::Conn conn;
  std::unique_ptr<FillSession> fill;
  Clock::time_point since;
};

std::mutex kept_mu;
// Never destroyed: a session still kept when the program exits goes with
// the process, not through a destructor run after TLS has been shut down.
std::optional<Kept>& kept = *new std::optional<Kept>;

// The kept record moved out under the lock; the caller logs it out (a
// network round trip) without holding it.
std::optional<Kept> take_locked() {
  std::optional<Kept> out = std::move(kept);
  kept.reset();
  return out;
}

void close(std::optional<Kept>& k) {
  if (k && k->fill) close(*k->fill);
}

}  // namespace

void close(FillSession& fill) {
  fill.ahead.wait();
  logout(fill.session);
}

std::unique_ptr<FillSession> take_kept(const accounts::Conn& conn) {
  std::optional<Kept> k;
  {
    std::lock_guard lock(kept_mu);
    k = take_locked();
  }
  if (k && k->conn == conn && Clock::now() - k->since <= kKeptIdle) {
    k->fill->ahead.wait();
    return std::move(k->fill);
  }
  close(k);
  return nullptr;
}

void keep(const accounts::Conn& conn, std::unique_ptr<FillSession> fill) {
  std::optional<Kept> old;
  {
    std::lock_guard lock(kept_mu);
    old = take_locked();
    kept.emplace(Kept{conn, std::move(fill), Clock::now()});
  }
  close(old);
}

Status with_kept_session(const accounts::Conn& conn, const std::function<Status(Session&)>& work) {
  auto fill = take_kept(conn);
  // A kept session the server has closed meanwhile fails its NOOP; the work
  // then goes over a new one.
  if (fill && !fill->session.run({imap::raw("NOOP")}).ok()) {
    close(*fill);
    fill.reset();
  }
  if (!fill) {
    TB_ASSIGN(auto session, connect(conn));
    fill = std::make_unique<FillSession>(std::move(session));
  }
  Status done = work(fill->session);
  if (done.ok())
    keep(conn, std::move(fill));
  else
    close(*fill);
  return done;
}

void close_stale_kept() {
  std::optional<Kept> k;
  {
    std::lock_guard lock(kept_mu);
    if (kept && Clock::now() - kept->since > kKeptIdle) k = take_locked();
  }
  close(k);
}

}  // namespace imap_acc
