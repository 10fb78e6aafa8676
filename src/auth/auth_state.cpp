/*
 * Caches one access token per key with its expiry, and gets a new one with the refresh token from
 * the secrets layer when the cached one is missing or about to expire. The map is used under the
 * mutex.
 */
#include "auth/auth_state.h"

#include "secrets/secrets.h"

namespace auth {

namespace {
// Far enough for any real token, near enough that adding it cannot overflow.
constexpr std::uint64_t kMaxLifetime = std::uint64_t(100) * 365 * 24 * 3600;
// Time kept in reserve: a token that lives 3600 seconds is reused for less than 3480.
constexpr std::chrono::seconds kMargin{120};
}  // namespace

AuthState::AuthState(const Endpoints& endpoints, Clock clock, std::chrono::milliseconds timeout)
    : token_url_(endpoints.google_token), clock_(std::move(clock)), timeout_(timeout) {}

std::chrono::system_clock::time_point AuthState::now() const {
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

std::chrono::system_clock::time_point AuthState::expiry_after(std::uint64_t seconds) const {
  auto s = std::min(seconds, kMaxLifetime);
  return now() + std::chrono::seconds(static_cast<std::int64_t>(s));
}

Result<std::string> AuthState::access_token(const std::string& client_id,
                                            const std::string& client_secret,
                                            const std::string& key) {
  // Held during the refresh too, so a second caller for the same key waits and then finds the new
  // token; callers for other keys wait as well.
  std::lock_guard guard(mu_);
  if (auto it = map_.find(key); it != map_.end() && now() + kMargin < it->second.expiry)
    return it->second.token;
  auto refresh_token = secrets::get(key);
  if (!refresh_token) return err(ErrKind::signed_out, "Neprisijungta prie Gmail");
  auto reply = refresh(token_url_, client_id, client_secret, *refresh_token, timeout_);
  // A failed refresh leaves the cache as it was.
  if (!reply.ok()) return reply.take_err();
  // A new refresh token in the reply is ignored: the stored one stays.
  map_[key] = Entry{reply->access_token, expiry_after(reply->expires_in)};
  return reply->access_token;
}

void AuthState::store(const std::string& key, const TokenResp& reply) {
  auto expiry = expiry_after(reply.expires_in);
  std::lock_guard guard(mu_);
  map_[key] = Entry{reply.access_token, expiry};
}

// Drops the cached token only; while the refresh token is still stored, the next access_token call
// fetches a new one.
void AuthState::clear(const std::string& key) {
  std::lock_guard guard(mu_);
  map_.erase(key);
}

}  // namespace auth
