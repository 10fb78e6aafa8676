#pragma once
// The Gmail REST client: authorised requests to the Gmail API v1 of one
// signed-in mailbox, with rate-limit retries and ready-to-show errors
// ("Tinklo klaida: {}", "Gmail klaida ({}): {}", the "[gmail-limit]" text).
// Google Calendar calls go through `request` as well.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/message.h"
#include "util/result.h"

namespace gmail {

using nlohmann::json;

class Pacer;

// The mailbox a call is for: the API base (Endpoints::gmail_api, ending in
// "/gmail/v1/users/me"), its access token and the pacer of its account,
// shared by every bulk fetch of it (none: each bulk call paces itself).
struct Api {
  std::string base;
  std::string token;
  std::shared_ptr<Pacer> pacer{};
};

enum class Method { Get, Post, Put, Patch, Delete };

struct Reply {
  int status = 0;
  json body;  // null when the body is empty or not JSON
};

// The text that ends a call still rate-limited after its last retry.
extern const char* const kRateLimitText;

// One authorised request with up to three rate-limit retries (1, 2 and 4 s).
// Any status comes back as a reply; errors are network failures and the
// rate-limit text.
Result<Reply> request(std::string_view token, Method method, const std::string& url,
                      const std::optional<json>& body = std::nullopt);

bool is_rate_limited(int status, const json& body);
// "Gmail klaida (404 Not Found): <Google's message or "nežinoma">", of the
// status's kind.
Err gmail_err(int status, const json& body);

// `request` with a failure status turned into `gmail_err`.
Result<json> get_json(std::string_view token, const std::string& url);
Result<json> send_json(std::string_view token, Method method, const std::string& url,
                       const std::optional<json>& body = std::nullopt);
Result<json> post_json(std::string_view token, const std::string& url, const json& body);

// A path segment with every character but the unreserved ones percent-encoded.
std::string path_segment(std::string_view id);

struct Label {
  std::string id;
  std::string name;
};
void to_json(nlohmann::json& j, const Label& l);
void to_json(nlohmann::ordered_json& j, const Label& l);

// Message ids, newest first as Gmail lists them, in pages of at most 100.
Result<std::vector<std::string>> list_ids_with(const Api& api, const std::optional<std::string>& query,
                                               const std::optional<std::string>& label_id, uint32_t max);
Result<std::vector<std::string>> list_ids(const Api& api, const std::string& query, uint32_t max);

Result<json> get_profile(const Api& api);
Result<db::Message> get_message(const Api& api, const std::string& id);
// The message's labels, or nothing when Gmail no longer has it (404).
Result<std::optional<std::vector<std::string>>> message_labels(const Api& api, const std::string& id);
Result<std::vector<db::Message>> get_thread(const Api& api, const std::string& thread_id);
// The bytes of an attachment; "Priedas tuščias" when Gmail gives none.
Result<std::string> attachment(const Api& api, const std::string& message_id, const std::string& attachment_id);

Status modify_thread(const Api& api, const std::string& thread_id, const std::vector<std::string>& add,
                     const std::vector<std::string>& remove);
Status modify_message(const Api& api, const std::string& message_id, const std::vector<std::string>& add,
                      const std::vector<std::string>& remove);
// Into the trash when `to_trash`, else out of it.
Status trash_thread(const Api& api, const std::string& thread_id, bool to_trash);
Status trash_message(const Api& api, const std::string& message_id);

// `raw` is the whole message in URL-safe base64 without padding.
Status send_raw(const Api& api, const std::string& raw, const std::optional<std::string>& thread_id);

// Updates the draft when its id is known (creating a new one when Gmail no
// longer has it), else creates one; answers the draft's id ("" when absent).
Result<std::string> save_draft(const Api& api, const std::string& raw, const std::optional<std::string>& thread_id,
                               const std::optional<std::string>& draft_id);
// One DELETE without retries; a draft that is already gone counts as deleted.
Status delete_draft(const Api& api, const std::string& draft_id);
// The draft holding that message (the first 500 drafts are looked at).
Result<std::optional<std::string>> draft_id_for_message(const Api& api, const std::string& message_id);
// The drafts of a thread, from at most kDraftListPages pages of 500.
inline constexpr int kDraftListPages = 10;
Result<std::vector<std::string>> draft_ids_for_thread(const Api& api, const std::string& thread_id);

// The HTML signature of the send-as entry of `address` (else the primary,
// else the first entry); "" when it has none.
Result<std::string> signature(const Api& api, const std::string& address);
// The user labels, sorted by lower-cased name.
Result<std::vector<Label>> user_labels(const Api& api);

struct AddedMessage {
  std::string id;
  std::vector<std::string> labels;
};

struct HistoryChanges {
  bool expired = false;  // the start id is no longer valid: synchronise in full
  std::vector<AddedMessage> added;
  std::vector<std::string> deleted;
  std::vector<std::string> label_changed;
  std::string history_id;  // the newest history id, or the start id
};
Result<HistoryChanges> history(const Api& api, const std::string& start_history_id);

// What paces the requests of one thread (the bulk fetches of a mailbox
// do): `before` runs before every attempt of a request, a retry after a
// rate limit included, and may wait; `after` runs after it with the time
// the attempt took and whether Gmail refused it for the rate.
struct Pacing {
  std::function<void()> before;
  std::function<void(std::chrono::steady_clock::duration took, bool rate_limited)> after;
};

// Puts `pacing` on the calling thread's requests for the object's life.
class ThreadPacing {
 public:
  explicit ThreadPacing(const Pacing& pacing);
  ~ThreadPacing();
  ThreadPacing(const ThreadPacing&) = delete;
  ThreadPacing& operator=(const ThreadPacing&) = delete;

 private:
  const Pacing* previous_;
};

// The waits between rate-limit retries; tests replace them. Returns the
// previous function.
using Sleep = std::function<void(std::chrono::seconds)>;
Sleep set_retry_sleep(Sleep sleep);

// Time limits of every Gmail request: a limit passed is a network failure
// ("Tinklo klaida: {}"). Tests shorten them; returns the previous limits.
struct TimeLimits {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds exchange{60'000};  // the whole request
  std::chrono::milliseconds bulk{300'000};     // attachment downloads, uploads of large messages
};
TimeLimits set_time_limits(TimeLimits limits);

}  // namespace gmail
