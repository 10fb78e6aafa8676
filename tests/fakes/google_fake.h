#pragma once
// A loopback stand-in for Google: the OAuth 2.0 authorization page and token
// endpoint, and the Gmail API v1 under /gmail/v1/users/me, over a small model
// of each user's mailbox (messages with labels and threads, drafts, history),
// so that a change made through one route shows in the others. Requests can
// be made to fail with chosen statuses or to stall.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fakes/google_calendar_fake.h"
#include "platform/endpoints.h"

namespace fakes {

struct GoogleRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::string path;    // without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
};

// One planned failure: the next `times` requests whose method matches (empty:
// any) and whose path contains `path_part` get `status` with `body` (Google's
// own error body for the status when empty), after waiting `delay`.
struct Fault {
  std::string method;
  std::string path_part;
  int status = 500;
  std::string body;
  int times = 1;  // -1: every matching request
  std::chrono::milliseconds delay{0};
};

struct SendAs {
  std::string email;
  std::string display_name;
  std::string signature;
  bool is_primary = false;
};

class FakeGoogle {
 public:
  FakeGoogle();                   // listens on 127.0.0.1, port chosen by the system
  explicit FakeGoogle(int port);  // on this port (0: chosen by the system)
  ~FakeGoogle();
  FakeGoogle(const FakeGoogle&) = delete;
  FakeGoogle& operator=(const FakeGoogle&) = delete;

  int port() const;
  std::string base_url() const;  // http://127.0.0.1:<port>
  // Endpoints pointing at this fake.
  Endpoints endpoints() const;

  // The OAuth client the token endpoint accepts.
  void set_client(std::string id, std::string secret);
  // A user with an empty mailbox and one primary send-as entry.
  void add_user(const std::string& email);
  // Who signs in on the consent page next (the first user by default).
  void set_signer(const std::string& email);
  // The consent page redirects back with ?error=<error> instead of a code.
  void deny_consent(std::string error = "access_denied");
  // Whether the code exchange hands out a refresh token (true by default).
  void set_issue_refresh_tokens(bool issue);
  void set_token_lifetime(std::chrono::seconds lifetime);

  // Tokens for tests that skip the sign-in.
  std::string issue_access_token(const std::string& email);
  std::string issue_refresh_token(const std::string& email);
  void revoke_access_tokens(const std::string& email);
  // How many tokens the token endpoint handed out for each grant.
  int code_exchanges() const;
  int refreshes() const;
  // Scopes granted by the last consent.
  std::string last_scope() const;

  // Mailbox model. `raw` is an RFC 5322 message; the id is generated.
  std::string add_message(const std::string& email, const std::string& raw, std::vector<std::string> labels,
                          std::string thread_id = "", int64_t internal_date_ms = 0);
  void add_label(const std::string& email, const std::string& id, const std::string& name,
                 const std::string& type = "user");
  void set_send_as(const std::string& email, std::vector<SendAs> entries);
  void add_draft(const std::string& email, const std::string& raw, std::string thread_id = "");
  // Labels changed as another client would change them (recorded in the history).
  void modify_labels(const std::string& email, const std::string& id, const std::vector<std::string>& add,
                     const std::vector<std::string>& remove);
  // Deleted for good as another client would delete it (recorded in the history).
  void delete_message(const std::string& email, const std::string& id);
  // Start history ids up to now become invalid (answered with 404).
  void expire_history(const std::string& email);
  std::string history_id(const std::string& email) const;
  // The message as GET messages/{id} would answer it, or null.
  nlohmann::json message(const std::string& email, const std::string& id, const std::string& format = "full") const;
  std::vector<std::string> message_ids(const std::string& email) const;
  std::vector<std::string> draft_ids(const std::string& email) const;
  std::string raw_of(const std::string& email, const std::string& id) const;

  // Gmail's per-user quota in units per second (0, the default: none);
  // a call that would exceed it is answered 429 as Gmail does.
  void set_quota(int units_per_second);
  // Every Gmail API request waits this long before it is answered.
  void set_latency(std::chrono::milliseconds latency);
  // The most Gmail requests seen at once, the most quota units spent by
  // one user within a second, the units spent in all and the calls refused
  // for the quota, since the fake started or reset_load.
  struct Load {
    int peak_concurrency = 0;
    int peak_units_per_second = 0;
    int64_t units = 0;
    int refused = 0;
  };
  Load load() const;
  void reset_load();
  // The Calendar API v3 under /calendar/v3 (same users and tokens).
  FakeCalendar& calendar();

  // Planned failures and the log of requests.
  void fail(Fault fault);
  std::vector<GoogleRequest> requests() const;
  std::vector<GoogleRequest> requests_to(const std::string& path_part) const;
  void clear_requests();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Google's error body for a status ("rate" picks the rate-limit form of 403).
std::string google_error_body(int status, const std::string& kind = "");

}  // namespace fakes
