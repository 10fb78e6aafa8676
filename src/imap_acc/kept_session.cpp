#include "imap_acc/kept_session.h"

#include <atomic>
#include <cstdlib>
#include <utility>
#include <vector>

namespace imap_acc {
namespace {

// Set once the program is exiting. Its handler is registered when a session
// is first kept, after TLS was set up, so it runs before TLS is shut down and
// before the application state (which holds the mailboxes) is destroyed.
std::atomic<bool> g_exiting{false};
std::once_flag g_exit_hook;

void mark_exiting() { g_exiting.store(true); }

// Sessions still kept at exit: they go with the process, not through a
// logout after TLS has been shut down. Never destroyed.
std::mutex g_left_mu;
std::vector<std::unique_ptr<FillSession>>& g_left = *new std::vector<std::unique_ptr<FillSession>>;

}  // namespace

void close(FillSession& fill) {
  fill.ahead.wait();
  logout(fill.session);
}

KeptSession::~KeptSession() {
  if (!kept_) return;
  if (g_exiting.load()) {
    std::lock_guard lock(g_left_mu);
    g_left.push_back(std::move(kept_->fill));
    return;
  }
  imap_acc::close(*kept_->fill);
}

std::unique_ptr<FillSession> KeptSession::take(const accounts::Conn& conn) {
  std::optional<Kept> k;
  {
    std::lock_guard lock(mu_);
    k = std::exchange(kept_, std::nullopt);
  }
  if (k && k->conn == conn && Clock::now() - k->since <= kKeptIdle) {
    k->fill->ahead.wait();
    return std::move(k->fill);
  }
  if (k) imap_acc::close(*k->fill);
  return nullptr;
}

void KeptSession::keep(const accounts::Conn& conn, std::unique_ptr<FillSession> fill) {
  std::call_once(g_exit_hook, [] { std::atexit(mark_exiting); });
  std::optional<Kept> old;
  {
    std::lock_guard lock(mu_);
    old = std::exchange(kept_, std::nullopt);
    if (closed_)
      old.emplace(Kept{conn, std::move(fill), Clock::now()});
    else
      kept_.emplace(Kept{conn, std::move(fill), Clock::now()});
  }
  if (old) imap_acc::close(*old->fill);
}

void KeptSession::close_stale() {
  std::optional<Kept> k;
  {
    std::lock_guard lock(mu_);
    if (kept_ && Clock::now() - kept_->since > kKeptIdle) k = std::exchange(kept_, std::nullopt);
  }
  if (k) imap_acc::close(*k->fill);
}

void KeptSession::close() {
  std::optional<Kept> k;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    k = std::exchange(kept_, std::nullopt);
  }
  if (k) imap_acc::close(*k->fill);
}

Status with_kept_session(KeptSession& kept, const accounts::Conn& conn, const std::function<Status(Session&)>& work) {
  auto fill = kept.take(conn);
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
    kept.keep(conn, std::move(fill));
  else
    close(*fill);
  return done;
}

}  // namespace imap_acc
