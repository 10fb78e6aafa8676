/*
 * Answers HTTP on a loopback socket: an acceptor thread hands each connection to its own worker
 * thread, which reads one request, logs it, chooses a reply, perhaps stalls, writes and closes.
 * The route comes from the end of the path; then the key, the body's required fields and the rule
 * table are checked in that order, and a built-in answer is used when no rule matches. The workers
 * and the test share the rules, log, key, model list and counters under one mutex. Shutdown is a
 * flag that the polling loops look at about every 50 ms, and the acceptor has to end before the
 * workers are joined.
 */
#include "fakes/ai_fake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace fakes {
namespace {

using json = nlohmann::json;

// Checked only while the blank line that ends the head has not arrived, so a header that never
// ends cannot grow the buffer without bound.
constexpr std::size_t kMaxHead = 64 * 1024;
// 64 MiB, compared with the declared Content-Length before the body is awaited.
constexpr std::size_t kMaxBody = 64u << 20;

// tolower is undefined for negative values other than EOF, hence the cast through unsigned char
// for bytes above 127.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A status outside the table still gets a phrase, so 418 goes out as "HTTP/1.1 418 Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 529: return "Overloaded";
    default: return "Status";
  }
}

// Gives "" for a non-object, a missing key or a value that is not a string, so callers may pass
// any JSON, null included. Content sent as a list of parts therefore reads as empty.
std::string text_of(const json& j, const char* key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Only the ending counts, so "/openai/v1/chat/completions" and "/custom/v1/chat/completions" are
// both chat. Here any means an unknown path, which respond() turns into a 404.
AiRoute route_of(const std::string& path) {
  if (path.ends_with("/v1/messages")) return AiRoute::messages;
  if (path.ends_with("/chat/completions")) return AiRoute::chat;
  if (path.ends_with("/models")) return AiRoute::models;
  return AiRoute::any;
}

bool gemini_path(const std::string& path) { return path.rfind("/gemini/", 0) == 0; }

// Replies are built as {status, body}, so these two members must stay first and in this order; the
// rest keep their defaults.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  AiRule::Drop drop = AiRule::Drop::none;
};

// Reads one request off the connection; false when it is cut short, too
// large, or the fake is stopping.
bool read_request(int fd, const std::atomic<bool>& stopping, AiRequest& req) {
  std::string data;
  char buf[65536];
  std::size_t head_end = std::string::npos;
  std::size_t want = 0;
  // Each pass first tries to finish with the bytes already buffered and waits for more only when
  // they do not suffice.
  while (true) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string head = data.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        // The target lies between the first and last space: in "GET /models?x=1 HTTP/1.1" these
        // are at 3 and 15, which leaves 11 characters. With a single space both positions are
        // equal and the request is refused.
        std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        if (sp1 == std::string::npos || sp2 <= sp1) return false;
        req.method = first.substr(0, sp1);
        std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        // The query is cut off so that route_of() can compare the path's ending; without a '?' the
        // whole target stays.
        req.path = target.substr(0, target.find('?'));
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
          std::size_t e = head.find("\r\n", pos);
          // The head was cut before its final CRLF pair, so the last header line has no line end
          // of its own.
          if (e == std::string::npos) e = head.size();
          std::string line = head.substr(pos, e - pos);
          std::size_t colon = line.find(':');
          if (colon != std::string::npos) {
            std::string v = line.substr(colon + 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            req.headers.emplace_back(line.substr(0, colon), v);
          }
          pos = e + 2;
        }
        if (auto cl = req.header("Content-Length")) {
          // stoul throws on text that is not a number or is out of range, and an exception leaving
          // a worker thread would end the whole process.
          try {
            want = std::stoul(*cl);
          } catch (...) {
            return false;
          }
          if (want > kMaxBody) return false;
        }
      } else if (data.size() > kMaxHead) {
        return false;
      }
    }
    // The 4 skips the blank line: a head of 100 bytes with a 20-byte body needs 124 bytes. Without
    // a Content-Length want stays 0 and the body is empty.
    if (head_end != std::string::npos && data.size() >= head_end + 4 + want) {
      req.body = data.substr(head_end + 4, want);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    // The short timeout lets an idle connection notice the stop flag; a timeout or an interrupted
    // poll just goes round again.
    int r = poll(&p, 1, 50);
    if (stopping) return false;
    if (r <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has gone
// away into an error return instead of a SIGPIPE, which by default ends the process.
void write_all(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::optional<std::string> AiRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(name)) return v;
  return std::nullopt;
}

// Messages requests carry the prompt as a top-level string, chat requests as the first message
// with the role "system". The choice depends on route, so that must be set before this is called.
std::string AiRequest::system() const {
  if (route == AiRoute::messages) return text_of(json, "system");
  if (json.is_object() && json.contains("messages") && json["messages"].is_array())
    for (const auto& m : json["messages"])
      if (text_of(m, "role") == "system") return text_of(m, "content");
  return "";
}

// Takes the first user message only; later turns of a conversation are not looked at when rules
// are matched.
std::string AiRequest::user() const {
  if (json.is_object() && json.contains("messages") && json["messages"].is_array())
    for (const auto& m : json["messages"])
      if (text_of(m, "role") == "user") return text_of(m, "content");
  return "";
}

std::string anthropic_error_body(const std::string& type, const std::string& message) {
  return json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
}

std::string openai_error_body(const std::string& message, const std::string& type) {
  return json{{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", nullptr}}}}.dump();
}

std::string gemini_list_error_body(int code, const std::string& message, const std::string& status) {
  // The outer array holds one object, as in [{"error": {"code": 400, ...}}].
  return json::array({{{"error", {{"code", code}, {"message", message}, {"status", status}}}}}).dump();
}

std::string html_error_page(int status) {
  const std::string line = std::to_string(status) + " " + reason(status);
  return "<html>\r\n<head><title>" + line + "</title></head>\r\n<body>\r\n<center><h1>" + line +
         "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
}

// Missing keys take defaults and unknown route or drop names fall back to any and none. A value of
// the wrong type, or a rule that is not an object, makes the JSON library throw, so the caller has
// to catch.
AiRule rule_from_json(const json& j) {
  AiRule r;
  const std::string route = j.value("route", "any");
  r.route = route == "messages" ? AiRoute::messages
            : route == "chat"   ? AiRoute::chat
            : route == "models" ? AiRoute::models
                                : AiRoute::any;
  r.path_part = j.value("path_part", "");
  r.system_contains = j.value("system_contains", "");
  r.user_contains = j.value("user_contains", "");
  r.times = j.value("times", -1);
  r.text = j.value("text", r.text);
  if (j.contains("usage")) r.usage = j["usage"];
  r.status = j.value("status", 200);
  // A string is sent as it stands; another JSON value is sent as its compact text.
  if (j.contains("body")) r.body = j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump();
  r.content_type = j.value("content_type", r.content_type);
  r.delay = std::chrono::milliseconds(j.value("delay_ms", 0));
  const std::string drop = j.value("drop", "");
  r.drop = drop == "before_status" ? AiRule::Drop::before_status
           : drop == "mid_body"    ? AiRule::Drop::mid_body
                                   : AiRule::Drop::none;
  return r;
}

// mu guards the data from rules to most_in_flight. listen_fd and port are set before the acceptor
// thread starts, so they are read without it.
struct FakeAi::Impl {
  int listen_fd = -1;
  int port = 0;
  std::thread acceptor;
  std::atomic<bool> stopping{false};

  mutable std::mutex mu;
  std::vector<AiRule> rules;
  std::vector<AiRequest> log;
  std::string key;
  json models = json::array({{{"id", "gpt-5-mini"}, {"object", "model"}, {"owned_by", "system"}},
                             {{"id", "gpt-5-nano"}, {"object", "model"}, {"owned_by", "system"}}});
  std::vector<std::thread> workers;
  std::set<int> open_fds;
  int in_flight = 0;      // requests read and not yet answered
  // A high-water mark: it only rises, and clearing the log leaves it alone.
  int most_in_flight = 0;

  std::mutex stall_mu;
  std::condition_variable stall_cv;

  // The refusal follows the provider's shape: 401 for messages and OpenAI-style paths, but 400
  // with a list body for paths under "/gemini/".
  Reply unauthorized(const AiRequest& req) const {
    if (req.route == AiRoute::messages)
      return {401, anthropic_error_body("authentication_error", "invalid x-api-key")};
    if (gemini_path(req.path))
      return {400, gemini_list_error_body(400, "API key not valid. Please pass a valid API key.", "INVALID_ARGUMENT")};
    return {401, openai_error_body("Incorrect API key provided.", "invalid_request_error")};
  }

  // The whole header value must match exactly. A missing header reads as "", which cannot equal a
  // non-empty key or a "Bearer " value.
  bool key_ok(const AiRequest& req, const std::string& want) const {
    if (want.empty()) return true;
    if (req.route == AiRoute::messages) return req.header("x-api-key").value_or("") == want;
    return req.header("Authorization").value_or("") == "Bearer " + want;
  }

  // Returns nothing when the request is acceptable; models requests are not checked. max_tokens
  // must be a JSON integer, so 1024 passes and 1024.0 does not.
  std::optional<Reply> invalid(const AiRequest& req) const {
    if (req.route == AiRoute::messages) {
      if (!req.header("anthropic-version"))
        return Reply{400, anthropic_error_body("invalid_request_error", "anthropic-version: header is required")};
      const json& b = req.json;
      if (!b.is_object() || !b.contains("model") || !b["model"].is_string() || !b.contains("max_tokens") ||
          !b["max_tokens"].is_number_integer() || !b.contains("messages") || !b["messages"].is_array())
        return Reply{400, anthropic_error_body("invalid_request_error", "model, max_tokens and messages: required")};
    } else if (req.route == AiRoute::chat) {
      const json& b = req.json;
      if (!b.is_object() || !b.contains("model") || !b["model"].is_string() || !b.contains("messages") ||
          !b["messages"].is_array())
        return Reply{400, openai_error_body("you must provide a model parameter")};
    }
    return std::nullopt;
  }

  // Echoes the model name from the request. The default chat usage adds up, 12 + 3 = 15, and a
  // rule's own usage replaces the default object whole.
  std::string answer(const AiRequest& req, const AiRule& rule) const {
    const std::string model = text_of(req.json, "model");
    if (req.route == AiRoute::messages)
      return json{{"id", "msg_01fake"},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"model", model},
                  {"content", json::array({{{"type", "text"}, {"text", rule.text}}})},
                  {"stop_reason", "end_turn"},
                  {"stop_sequence", nullptr},
                  {"usage", rule.usage.is_null() ? json{{"input_tokens", 12}, {"output_tokens", 3}} : rule.usage}}
          .dump();
    return json{{"id", "chatcmpl-fake"},
                {"object", "chat.completion"},
                {"created", 1765800000},
                {"model", model},
                {"choices", json::array({{{"index", 0},
                                          {"message", {{"role", "assistant"}, {"content", rule.text}}},
                                          {"finish_reason", "stop"}}})},
                {"usage", rule.usage.is_null()
                              ? json{{"prompt_tokens", 12}, {"completion_tokens", 3}, {"total_tokens", 15}}
                              : rule.usage}}
        .dump();
  }

  Reply respond(const AiRequest& req, std::chrono::milliseconds& delay) {
    // Held for the whole choice, so two workers cannot both take the last use of a counted rule.
    std::lock_guard lock(mu);
    if (req.route == AiRoute::any) return {404, openai_error_body("Unknown path " + req.path, "not_found")};
    // Refusals come before the rule loop, so a bad key or body uses up no rule and gets no delay.
    if (!key_ok(req, key)) return unauthorized(req);
    if (auto bad = invalid(req)) return *bad;
    const std::string system = req.system(), user = req.user();
    for (auto& rule : rules) {
      // Zero means used up and a negative count never runs down. With times = 2 the count goes 2,
      // 1, 0, and the third request falls through to later rules.
      if (rule.times == 0) continue;
      if (rule.route != AiRoute::any && rule.route != req.route) continue;
      // An empty pattern is found at position 0, so an unset condition matches everything, here
      // and in the next two tests.
      if (req.path.find(rule.path_part) == std::string::npos) continue;
      if (system.find(rule.system_contains) == std::string::npos) continue;
      if (user.find(rule.user_contains) == std::string::npos) continue;
      if (rule.times > 0) --rule.times;
      delay = rule.delay;
      Reply r;
      r.drop = rule.drop;
      if (rule.body) {
        r.status = rule.status;
        r.body = *rule.body;
        r.content_type = rule.content_type;
      } else if (req.route == AiRoute::models) {
        // The rule's status and text play no part here: the reply stays 200 and the rule adds only
        // its delay and drop.
        r.body = json{{"object", "list"}, {"data", models}}.dump();
      } else {
        r.status = rule.status;
        r.body = answer(req, rule);
      }
      return r;
    }
    if (req.route == AiRoute::models) return {200, json{{"object", "list"}, {"data", models}}.dump()};
    return {200, answer(req, AiRule{})};
  }

  void serve(int fd) {
    AiRequest req;
    if (read_request(fd, stopping, req)) {
      req.route = route_of(req.path);
      // With exceptions off, bad or empty input gives a discarded value, which is replaced by null
      // so that later checks see an ordinary non-object.
      req.json = json::parse(req.body, nullptr, false);
      if (req.json.is_discarded()) req.json = nullptr;
      {
        std::lock_guard lock(mu);
        // Logged before the reply is chosen, so refused requests are recorded too, and a client
        // that has its answer can count on the entry.
        log.push_back(req);
        most_in_flight = std::max(most_in_flight, ++in_flight);
      }
      std::chrono::milliseconds delay{0};
      Reply r = respond(req, delay);
      if (delay.count() > 0) {
        // Waits on a mutex of its own, so other requests are answered during the stall. The flag
        // is also tested before sleeping, so an earlier stop skips the wait.
        std::unique_lock lock(stall_mu);
        stall_cv.wait_for(lock, delay, [&] { return stopping.load(); });
      }
      {
        // Counted out before the reply goes: once the client has it, it may
        // send its next request before this thread runs again.
        std::lock_guard lock(mu);
        --in_flight;
      }
      if (!stopping && r.drop != AiRule::Drop::before_status) {
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) +
                           "\r\nContent-Type: " + r.content_type + "\r\nContent-Length: " +
                           std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
        // Content-Length still states the full size, so the client can tell the body was cut: of
        // 10 bytes announced, 5 are sent before the close.
        if (r.drop == AiRule::Drop::mid_body)
          write_all(fd, head + r.body.substr(0, r.body.size() / 2));
        else
          write_all(fd, head + r.body);
      }
    }
    shutdown(fd, SHUT_RDWR);
    {
      // The descriptor leaves the set before it is closed; once closed, its number may be given to
      // a new connection, whose entry would then be erased.
      std::lock_guard lock(mu);
      open_fds.erase(fd);
    }
    close(fd);
  }

  void accept_loop() {
    while (!stopping) {
      pollfd p{listen_fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mu);
      open_fds.insert(fd);
      // Finished threads stay in the list until the destructor joins them.
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }
};

FakeAi::FakeAi(int port) : impl_(std::make_unique<Impl>()) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("fake AI server could not listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  // Reads back the real port, which matters when 0 was asked for.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->listen_fd = fd;
  impl_->port = ntohs(addr.sin_port);
  impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

FakeAi::~FakeAi() {
  impl_->stopping = true;
  impl_->stall_cv.notify_all();
  // Once the acceptor has ended no worker can be added, so the list taken below is complete.
  impl_->acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mu);
    // Moved out under the lock but joined without it: workers need mu to finish, and joining them
    // while holding it would deadlock.
    workers.swap(impl_->workers);
  }
  for (auto& t : workers) t.join();
  close(impl_->listen_fd);
}

int FakeAi::port() const { return impl_->port; }
std::string FakeAi::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string FakeAi::custom_base() const { return base_url() + "/custom/v1"; }

Endpoints FakeAi::endpoints() const {
  Endpoints e;
  e.anthropic_api = base_url();
  e.openai_api = base_url() + "/openai/v1";
  // The path must begin with "/gemini/", since gemini_path() picks the error shape by it.
  e.gemini_api = base_url() + "/gemini/v1beta/openai";
  return e;
}

void FakeAi::require_key(std::string key) {
  std::lock_guard lock(impl_->mu);
  impl_->key = std::move(key);
}

// Rules are tried in the order added, so a narrow rule has to come before a broad one.
void FakeAi::add_rule(AiRule rule) {
  std::lock_guard lock(impl_->mu);
  impl_->rules.push_back(std::move(rule));
}

void FakeAi::clear_rules() {
  std::lock_guard lock(impl_->mu);
  impl_->rules.clear();
}

void FakeAi::set_models(json data) {
  std::lock_guard lock(impl_->mu);
  impl_->models = std::move(data);
}

int FakeAi::most_in_flight() const {
  std::lock_guard lock(impl_->mu);
  return impl_->most_in_flight;
}

// Returns a copy, so the test can walk it while workers go on logging.
std::vector<AiRequest> FakeAi::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

void FakeAi::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

}  // namespace fakes
