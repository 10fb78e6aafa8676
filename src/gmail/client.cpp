/*
 * Turns calls on a mailbox into authorised HTTP exchanges with Gmail and reads the JSON replies
 * into plain values. The mailbox calls mainly go through send_json, which turns failure statuses
 * into errors on top of request, where the rate-limit retries happen; calls that give a 404 its
 * own meaning, such as message_labels and history, use request directly. Replies are read
 * leniently: the small JSON helpers give nothing for a missing or wrongly typed field, and each
 * caller decides what that absence means. The retry sleep and the time limits are shared by the
 * whole process, each behind its own mutex, while pacing belongs to a single thread.
 */
#include "gmail/client.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "mime/base64.h"
#include "gmail/parse.h"
#include "util/text.h"
#include "platform/http.h"
#include "util/fmt.h"

namespace gmail {

const char* const kRateLimitText =
    "[gmail-limit] Gmail laikinai riboja užklausas (per daug per minutę). Programa palauks ir bandys vėl.";

namespace {

std::mutex g_sleep_mu;
Sleep g_sleep;

// Copies the sleep function under the lock and calls it after the lock is released, so a wait of
// several seconds neither blocks set_retry_sleep nor makes the retries of other threads queue
// behind it.
void retry_wait(std::chrono::seconds s) {
  Sleep sleep;
  {
    std::lock_guard lock(g_sleep_mu);
    sleep = g_sleep;
  }
  if (sleep)
    sleep(s);
  else
    std::this_thread::sleep_for(s);
}

// Borrowed, not owned: the Pacing given to ThreadPacing has to stay alive as long as that object.
// Being thread-local it needs no lock, and work handed to another thread is not paced by it.
thread_local const Pacing* t_pacing = nullptr;

std::mutex g_limits_mu;
TimeLimits g_limits;

TimeLimits time_limits() {
  std::lock_guard lock(g_limits_mu);
  return g_limits;
}

// Bodies above this size (a message with attachments being sent or saved)
// get the longer limit, as attachment downloads do; everything else is a
// small JSON exchange.
constexpr std::size_t kBulkBody = std::size_t(1) << 20;

// A request with the bearer token and the current time limits.
http::Request authorised(http::Method method, const std::string& url, std::string_view token,
                         std::string body = {}) {
  const TimeLimits limits = time_limits();
  // The size test is strict: a body of exactly 1,048,576 bytes still gets the exchange limit, one
  // byte more gets the bulk limit. A download sends no body, so it is recognised by its URL
  // instead.
  const bool bulk = body.size() > kBulkBody || url.find("/attachments/") != std::string::npos;
  http::Request r;
  r.method = method;
  r.url = url;
  r.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  r.body = std::move(body);
  r.connect_timeout = limits.connect;
  r.timeout = bulk ? limits.bulk : limits.exchange;
  return r;
}

http::Method to_http(Method m) {
  switch (m) {
    case Method::Get: return http::Method::Get;
    case Method::Post: return http::Method::Post;
    case Method::Put: return http::Method::Put;
    case Method::Patch: return http::Method::Patch;
    case Method::Delete: return http::Method::Delete;
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler warn when a Method is added without a case.
  return http::Method::Get;
}

bool success(int status) { return status >= 200 && status <= 299; }

// The pointer refers into `j`, so it is valid only while `j` lives unchanged. Anything but an
// object gives nullptr, the null body of a non-JSON reply included, so callers can look up keys
// without checking the reply first.
const json* at(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// A value of another type counts as absent: for {"id": 7} the result is empty, not "7".
std::optional<std::string> str(const json& j, const char* key) {
  const json* v = at(j, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Returns a reference, either into `j` or to one shared empty array, so callers can loop without a
// check. Pass a named value: a temporary could be gone before the loop reads its first element.
const json& array_at(const json& j, const char* key) {
  static const json kEmpty = json::array();
  const json* v = at(j, key);
  return v && v->is_array() ? *v : kEmpty;
}

json parse_body(const std::string& body) {
  if (body.empty()) return nullptr;
  // The last argument turns parse exceptions off, so a reply that is an HTML error page becomes
  // null and its status can still be reported.
  json j = json::parse(body, nullptr, false);
  return j.is_discarded() ? json(nullptr) : j;
}

// An absent body and a JSON null differ here: the first sends no bytes, the second sends the text
// "null" with the JSON content type.
http::Request build(std::string_view token, Method method, const std::string& url, const std::optional<json>& body) {
  http::Request r = authorised(to_http(method), url, token, body ? body->dump() : std::string());
  if (body) {
    r.headers.push_back({"Content-Type", "application/json"});
  } else if (method == Method::Post) {
    r.headers.push_back({"Content-Type", ""});  // no body, so no form type either
  } else if (method == Method::Put) {
    r.headers.push_back({"Content-Length", "0"});
  }
  return r;
}

std::string url_with(const std::string& base, const std::string& path, const http::Form& query) {
  std::string url = base + path;
  if (!query.empty()) url += "?" + http::form_encode(query);
  return url;
}

Status status_only(const Result<json>& r) {
  if (!r.ok()) return r.take_err();
  return ok();
}

}  // namespace

// Keeps the pointer that was set before, so scopes can nest: the inner pacing takes over and the
// outer one returns when the inner object ends. Objects must therefore end in reverse order of
// creation, on the thread that made them.
ThreadPacing::ThreadPacing(const Pacing& pacing) : previous_(t_pacing) { t_pacing = &pacing; }

ThreadPacing::~ThreadPacing() { t_pacing = previous_; }

Sleep set_retry_sleep(Sleep sleep) {
  std::lock_guard lock(g_sleep_mu);
  // After the swap the parameter holds the former function, which the caller can put back later.
  // Installing an empty function brings back the real sleep in retry_wait.
  std::swap(g_sleep, sleep);
  return sleep;
}

// Takes effect for requests built afterwards. One already in its retry loop keeps its limits, as
// each attempt sends the same http::Request.
TimeLimits set_time_limits(TimeLimits limits) {
  std::lock_guard lock(g_limits_mu);
  std::swap(g_limits, limits);
  return limits;
}

// Separates a 403 given for the rate, which a wait can cure, from a 403 for a missing permission,
// which it cannot. A matching message decides at once; otherwise the reason of the first entry in
// "errors" does.
bool is_rate_limited(int status, const json& body) {
  if (status == 429) return true;
  if (status != 403) return false;
  const json* error = at(body, "error");
  if (!error) return false;
  if (auto msg = str(*error, "message")) {
    std::string lower = util::text::lower(*msg);
    if (lower.find("quota") != std::string::npos || lower.find("rate limit") != std::string::npos) return true;
  }
  const json& errors = array_at(*error, "errors");
  if (!errors.empty()) {
    // The search is case-sensitive, hence two spellings: "userRateLimitExceeded" contains only the
    // first, "rateLimitExceeded" only the second.
    if (auto reason = str(errors[0], "reason"))
      return reason->find("RateLimit") != std::string::npos || reason->find("rateLimit") != std::string::npos;
  }
  return false;
}

Err gmail_err(int status, const json& body) {
  std::string message = "nežinoma";
  if (const json* error = at(body, "error"))
    if (auto m = str(*error, "message")) message = *m;
  return err(http::status_kind(status), util::fmt("Gmail klaida ({}): {}", http::status_text(status), message));
}

Result<Reply> request(std::string_view token, Method method, const std::string& url, const std::optional<json>& body) {
  const http::Request req = build(token, method, url, body);
  auto delay = std::chrono::seconds(1);
  const Pacing* pacing = t_pacing;
  while (true) {
    if (pacing && pacing->before) pacing->before();
    // The clock starts after `before` has returned, so `took` covers the exchange alone and not
    // the time spent waiting for a turn.
    const auto started = std::chrono::steady_clock::now();
    auto sent = http::send(req);
    const auto took = std::chrono::steady_clock::now() - started;
    // A network failure ends the call at once. The request may have reached Gmail all the same,
    // and repeating a POST to /messages/send could deliver the mail twice. `after` still runs, so
    // the attempt's `before` has its counterpart.
    if (!sent.ok()) {
      if (pacing && pacing->after) pacing->after(took, false);
      return http::network_err(sent);
    }
    Reply reply{static_cast<int>(sent->status), parse_body(sent->body)};
    const bool limited = is_rate_limited(reply.status, reply.body);
    if (pacing && pacing->after) pacing->after(took, limited);
    if (!limited) return reply;
    // Tested before the wait is made: the first three refusals are followed by waits of 1, 2 and 4
    // s, then `delay` is 8 and the fourth refusal ends the call, after about 7 s of waiting in
    // all.
    if (delay >= std::chrono::seconds(5)) return err(ErrKind::rate_limit, kRateLimitText);
    retry_wait(delay);
    delay *= 2;
  }
}

// The JSON may be null on success too, when a 2xx reply has an empty or non-JSON body, so callers
// have to allow for missing fields.
Result<json> send_json(std::string_view token, Method method, const std::string& url, const std::optional<json>& body) {
  TB_ASSIGN(Reply r, request(token, method, url, body));
  if (!success(r.status)) return gmail_err(r.status, r.body);
  return std::move(r.body);
}

Result<json> get_json(std::string_view token, const std::string& url) { return send_json(token, Method::Get, url); }

Result<json> post_json(std::string_view token, const std::string& url, const json& body) {
  return send_json(token, Method::Post, url, body);
}

std::string path_segment(std::string_view id) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte above 127 in a signed char would be negative, and c >> 4
  // would index before kHex. UTF-8 is encoded byte by byte, so "a/ž" becomes "a%2F%C5%BE".
  for (unsigned char c : id) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void to_json(nlohmann::json& j, const Label& l) { j = nlohmann::json{{"id", l.id}, {"name", l.name}}; }

// ordered_json is a type of its own and needs its own overload; it writes keys in the order they
// are assigned, so "id" comes first.
void to_json(nlohmann::ordered_json& j, const Label& l) {
  j = nlohmann::ordered_json::object();
  j["id"] = l.id;
  j["name"] = l.name;
}

Result<std::vector<std::string>> list_ids_with(const Api& api, const std::optional<std::string>& query,
                                               const std::optional<std::string>& label_id, uint32_t max) {
  std::vector<std::string> ids;
  // The loop tests the limit only after reading a page, so without this line a max of 0 would
  // still cost a request.
  if (max == 0) return ids;
  std::optional<std::string> page_token;
  while (true) {
    // Asks only for what is still lacking: a max of 250 gives pages of 100, 100 and 50 when Gmail
    // fills them. A short page alone does not end the loop; a missing nextPageToken or a full list
    // does.
    http::Form q = {{"maxResults", std::to_string(std::min<uint64_t>(max - ids.size(), 100))}};
    if (query) q.emplace_back("q", *query);
    if (label_id) q.emplace_back("labelIds", *label_id);
    if (page_token) q.emplace_back("pageToken", *page_token);
    TB_ASSIGN(json page, get_json(api.token, url_with(api.base, "/messages", q)));
    for (const auto& m : array_at(page, "messages"))
      if (auto id = str(m, "id")) ids.push_back(*id);
    page_token = str(page, "nextPageToken");
    if (!page_token || ids.size() >= max) return ids;
  }
}

Result<std::vector<std::string>> list_ids(const Api& api, const std::string& query, uint32_t max) {
  return list_ids_with(api, query, std::nullopt, max);
}

Result<json> get_profile(const Api& api) { return get_json(api.token, api.base + "/profile"); }

Result<db::Message> get_message(const Api& api, const std::string& id) {
  TB_ASSIGN(Reply r, request(api.token, Method::Get, api.base + "/messages/" + path_segment(id) + "?format=full"));
  if (!success(r.status)) return gmail_err(r.status, r.body);
  return parse_message(r.body);
}

// An empty optional means the message is gone, while an empty vector means it exists without
// labels. get_json would not do here, as it turns the 404 into an error.
Result<std::optional<std::vector<std::string>>> message_labels(const Api& api, const std::string& id) {
  TB_ASSIGN(Reply r, request(api.token, Method::Get, api.base + "/messages/" + path_segment(id) + "?format=minimal"));
  if (r.status == 404) return std::optional<std::vector<std::string>>{};
  if (!success(r.status)) return gmail_err(r.status, r.body);
  return std::optional<std::vector<std::string>>(label_ids(array_at(r.body, "labelIds")));
}

Result<std::vector<db::Message>> get_thread(const Api& api, const std::string& thread_id) {
  TB_ASSIGN(json reply, get_json(api.token, api.base + "/threads/" + path_segment(thread_id) + "?format=full"));
  std::vector<db::Message> out;
  for (const auto& m : array_at(reply, "messages")) out.push_back(parse_message(m));
  return out;
}

Result<std::string> attachment(const Api& api, const std::string& message_id, const std::string& attachment_id) {
  TB_ASSIGN(json reply, get_json(api.token, api.base + "/messages/" + path_segment(message_id) + "/attachments/" +
                                                path_segment(attachment_id)));
  auto data = str(reply, "data");
  if (!data) return err("Priedas tuščias");
  auto bytes = mime::b64url_decode(*data);
  if (!bytes) return err("Neteisingi base64 duomenys");
  return *bytes;
}

namespace {
// Both keys are sent even when a list is empty, as [].
json modify_body(const std::vector<std::string>& add, const std::vector<std::string>& remove) {
  return json{{"addLabelIds", add}, {"removeLabelIds", remove}};
}
}  // namespace

Status modify_thread(const Api& api, const std::string& thread_id, const std::vector<std::string>& add,
                     const std::vector<std::string>& remove) {
  return status_only(send_json(api.token, Method::Post, api.base + "/threads/" + path_segment(thread_id) + "/modify",
                               modify_body(add, remove)));
}

Status modify_message(const Api& api, const std::string& message_id, const std::vector<std::string>& add,
                      const std::vector<std::string>& remove) {
  return status_only(send_json(api.token, Method::Post,
                               api.base + "/messages/" + path_segment(message_id) + "/modify",
                               modify_body(add, remove)));
}

Status trash_thread(const Api& api, const std::string& thread_id, bool to_trash) {
  return status_only(send_json(api.token, Method::Post,
                               api.base + "/threads/" + path_segment(thread_id) + (to_trash ? "/trash" : "/untrash")));
}

Status trash_message(const Api& api, const std::string& message_id) {
  return status_only(send_json(api.token, Method::Post, api.base + "/messages/" + path_segment(message_id) + "/trash"));
}

Status send_raw(const Api& api, const std::string& raw, const std::optional<std::string>& thread_id) {
  json body = {{"raw", raw}};
  // Without a thread the key is left out altogether rather than sent as null.
  if (thread_id) body["threadId"] = *thread_id;
  return status_only(post_json(api.token, api.base + "/messages/send", body));
}

Result<std::string> save_draft(const Api& api, const std::string& raw, const std::optional<std::string>& thread_id,
                               const std::optional<std::string>& draft_id) {
  json message = {{"raw", raw}};
  if (thread_id) message["threadId"] = *thread_id;
  const json body = {{"message", message}};
  auto id_of = [](const json& reply) { return str(reply, "id").value_or(""); };
  if (draft_id) {
    auto put = send_json(api.token, Method::Put, api.base + "/drafts/" + path_segment(*draft_id), body);
    if (put.ok()) return id_of(*put);
    // Only a draft that is gone falls through to the POST. Creating one after a network failure,
    // for instance, could leave two drafts, since the PUT may have gone through.
    if (put.kind() != ErrKind::not_found) return put.take_err();
  }
  // The new draft has an id of its own, so a caller must keep the returned id in place of the one
  // it passed.
  TB_ASSIGN(json created, send_json(api.token, Method::Post, api.base + "/drafts", body));
  return id_of(created);
}

Status delete_draft(const Api& api, const std::string& draft_id) {
  // Goes to http::send directly and so skips the thread's Pacing as well as the retry loop: a 429
  // is an error at once.
  auto sent = http::send(authorised(http::Method::Delete, api.base + "/drafts/" + path_segment(draft_id), api.token));
  if (!sent.ok()) return http::network_err(sent);
  const int status = static_cast<int>(sent->status);
  if (success(status) || status == 404) return ok();
  return err(http::status_kind(status), util::fmt("Nepavyko ištrinti juodraščio ({})", http::status_text(status)));
}

Result<std::optional<std::string>> draft_id_for_message(const Api& api, const std::string& message_id) {
  std::optional<std::string> page_token;
  for (int page = 0; page < 5; ++page) {
    http::Form q = {{"maxResults", "100"}};
    if (page_token) q.emplace_back("pageToken", *page_token);
    TB_ASSIGN(json reply, get_json(api.token, url_with(api.base, "/drafts", q)));
    for (const auto& d : array_at(reply, "drafts")) {
      const json* msg = at(d, "message");
      // An entry without a message id never matches, as an empty optional is not equal to a
      // string.
      if (msg && str(*msg, "id") == message_id) return str(d, "id");
    }
    page_token = str(reply, "nextPageToken");
    if (!page_token) break;
  }
  return std::optional<std::string>{};
}

Result<std::vector<std::string>> draft_ids_for_thread(const Api& api, const std::string& thread_id) {
  std::vector<std::string> ids;
  std::optional<std::string> page_token;
  // Goes on after a match, unlike draft_id_for_message, because a thread can hold several drafts.
  // The page bound limits the search to 5,000 drafts.
  for (int page = 0; page < kDraftListPages; ++page) {
    http::Form q = {{"maxResults", "500"}};
    if (page_token) q.emplace_back("pageToken", *page_token);
    TB_ASSIGN(json reply, get_json(api.token, url_with(api.base, "/drafts", q)));
    for (const auto& d : array_at(reply, "drafts")) {
      const json* msg = at(d, "message");
      auto id = str(d, "id");
      if (id && msg && str(*msg, "threadId") == thread_id) ids.push_back(*id);
    }
    page_token = str(reply, "nextPageToken");
    if (!page_token) break;
  }
  return ids;
}

Result<std::string> signature(const Api& api, const std::string& address) {
  TB_ASSIGN(json reply, get_json(api.token, api.base + "/settings/sendAs"));
  const json& entries = array_at(reply, "sendAs");
  if (entries.empty()) return std::string();
  // Points into `reply`, which stays alive until the signature has been copied out by the return.
  const json* chosen = nullptr;
  for (const auto& e : entries) {
    auto email = str(e, "sendAsEmail");
    if (email && util::text::iequals_ascii(*email, address)) {
      chosen = &e;
      break;
    }
  }
  if (!chosen) {
    for (const auto& e : entries) {
      const json* primary = at(e, "isPrimary");
      // The type is checked first because get<bool> throws on a value that is not a boolean.
      if (primary && primary->is_boolean() && primary->get<bool>()) {
        chosen = &e;
        break;
      }
    }
  }
  // Index 0 exists here because an empty list has already returned above.
  if (!chosen) chosen = &entries[0];
  return str(*chosen, "signature").value_or("");
}

Result<std::vector<Label>> user_labels(const Api& api) {
  TB_ASSIGN(json reply, get_json(api.token, api.base + "/labels"));
  struct Keyed {
    std::string key;
    Label label;
  };
  std::vector<Keyed> keyed;
  for (const auto& l : array_at(reply, "labels")) {
    // A label without a type is skipped along with Gmail's own, such as INBOX, as an empty
    // optional differs from "user".
    if (str(l, "type") != "user") continue;
    auto id = str(l, "id");
    auto name = str(l, "name");
    if (!id || !name) continue;
    keyed.push_back({util::text::lower(*name), {*id, *name}});
  }
  // The lower-cased key is made once per label, not in each comparison. The stable sort leaves
  // equal keys in Gmail's order: "Work" and "work" both have the key "work".
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<Label> out;
  for (auto& k : keyed) out.push_back(std::move(k.label));
  return out;
}

// Gathers the changes of all pages before returning any. A failure on a later page drops what was
// collected, so the caller is not given a newer history id without the changes that lead up to it.
Result<HistoryChanges> history(const Api& api, const std::string& start_history_id) {
  HistoryChanges changes;
  changes.history_id = start_history_id;
  std::optional<std::string> page_token;
  while (true) {
    http::Form q = {{"startHistoryId", start_history_id},
                    {"maxResults", "500"},
                    {"historyTypes", "messageAdded"},
                    {"historyTypes", "messageDeleted"},
                    {"historyTypes", "labelAdded"},
                    {"historyTypes", "labelRemoved"}};
    if (page_token) q.emplace_back("pageToken", *page_token);
    TB_ASSIGN(Reply r, request(api.token, Method::Get, url_with(api.base, "/history", q)));
    if (r.status == 404) {
      // Starts from an empty result so that changes gathered from earlier pages are not passed on
      // next to the request for a full synchronisation.
      HistoryChanges expired;
      expired.expired = true;
      expired.history_id = start_history_id;
      return expired;
    }
    if (!success(r.status)) return gmail_err(r.status, r.body);
    for (const auto& rec : array_at(r.body, "history")) {
      for (const auto& a : array_at(rec, "messagesAdded")) {
        const json* msg = at(a, "message");
        if (!msg) continue;
        if (auto id = str(*msg, "id")) changes.added.push_back({*id, label_ids(array_at(*msg, "labelIds"))});
      }
      for (const auto& d : array_at(rec, "messagesDeleted")) {
        const json* msg = at(d, "message");
        if (auto id = msg ? str(*msg, "id") : std::nullopt) changes.deleted.push_back(*id);
      }
      // Additions and removals share one list, which tells that labels changed but not how. An id
      // can occur several times, once for each recorded change.
      for (const char* key : {"labelsAdded", "labelsRemoved"}) {
        for (const auto& c : array_at(rec, key)) {
          const json* msg = at(c, "message");
          if (auto id = msg ? str(*msg, "id") : std::nullopt) changes.label_changed.push_back(*id);
        }
      }
    }
    page_token = str(r.body, "nextPageToken");
    if (!page_token) {
      // Taken from the last page only. When it is absent the start id set at the top remains, and
      // the next call covers the same changes again.
      if (auto hid = str(r.body, "historyId")) changes.history_id = *hid;
      return changes;
    }
  }
}

}  // namespace gmail
