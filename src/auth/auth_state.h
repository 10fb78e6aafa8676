#pragma once
// The access-token cache: one Gmail access token per credential key (the
// key under which the mailbox's refresh token lives in the secret store),
// in memory only. One lock guards the whole map and is held across a
// refresh, so concurrent callers wait for it and at most one refresh runs at
// a time; the token request has a time limit, so a stalled endpoint cannot
// hold the lock for ever.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "auth/token.h"
#include "platform/endpoints.h"
#include "util/result.h"

namespace auth {

class AuthState {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `clock` replaces the wall clock in tests; `timeout` bounds each refresh.
  explicit AuthState(const Endpoints& endpoints, Clock clock = {},
                     std::chrono::milliseconds timeout = kTokenTimeout);

  // A token with more than 120 s of life left, refreshed through the token
  // endpoint when needed. Errors: "Neprisijungta prie Gmail", "Tinklo
  // klaida: {}", the refusal text of auth::refresh, or a decoding message.
  Result<std::string> access_token(const std::string& client_id, const std::string& client_secret,
                                   const std::string& key);

  // Caches the access token of a fresh sign-in reply under `key`.
  void store(const std::string& key, const TokenResp& reply);

  // Drops the entry of `key`, if any.
  void clear(const std::string& key);

 private:
  struct Entry {
    std::string token;
    std::chrono::system_clock::time_point expiry;
  };

  std::chrono::system_clock::time_point now() const;
  std::chrono::system_clock::time_point expiry_after(std::uint64_t seconds) const;

  std::string token_url_;
  Clock clock_;
  std::chrono::milliseconds timeout_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> map_;
};

}  // namespace auth
