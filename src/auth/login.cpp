/*
 * Signs a user in to Google through the browser and returns the tokens. login binds a loopback
 * port, builds the consent address from that port, a verifier's challenge and a random state,
 * opens it, and hands the bound server to await_code. There a listener thread takes requests while
 * the calling thread sleeps on a condition variable; the two share one outcome under one mutex.
 * The code that comes back goes to exchange_code with the same verifier and redirect address that
 * the consent address was built from.
 */
#include "auth/login.h"

#include <httplib.h>
#include <openssl/sha.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "util/runtime.h"
#include "mime/base64.h"
#include "util/random.h"
#include "platform/http.h"
#include "util/fmt.h"

namespace auth {

const char* const kScopes =
    "https://www.googleapis.com/auth/gmail.modify https://www.googleapis.com/auth/calendar.events";

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Returns -1 for a character that is not a hex digit, which form_decode uses to tell a real escape
// from a stray percent sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass, so "%2541" becomes "%41" and is not decoded again. A percent sign without
// two hex digits after it stays as it is: "100%" is unchanged, while "a%2Bb+c" gives "a+b c".
std::string form_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The query pairs of a request target; a repeated key keeps its last value.
Result<std::map<std::string, std::string>> query_of(const std::string& target) {
  if (target.empty() || target[0] != '/') return err(util::fmt("neteisingas adresas: {}", target));
  std::map<std::string, std::string> out;
  size_t q = target.find('?');
  if (q == std::string::npos) return out;
  std::string_view query = std::string_view(target).substr(q + 1);
  size_t hash = query.find('#');
  if (hash != std::string_view::npos) query = query.substr(0, hash);
  // Pairs are split before they are decoded, so an escaped "&" or "=" stays inside its value.
  // "/?code=4%2Fab&state=x+y#z" loses "#z" and gives code "4/ab" and state "x y". Empty pairs are
  // skipped, a pair without "=" gets an empty value, and only the first "=" separates, so "a=b=c"
  // maps a to "b=c". The last round sets pos to size + 1, which ends the loop.
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view pair = query.substr(pos, amp - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string key = form_decode(pair.substr(0, eq));
      std::string value = eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1));
      out[key] = value;
    }
    pos = amp + 1;
  }
  return out;
}

// The listener: it answers each request, whatever its method or path, by
// the table below and ends the wait only for a redirect that carries the
// expected state. Once the wait is decided nothing more is answered by it.
Result<std::string> await_code(httplib::Server& server, const std::string& expected_state,
                               std::chrono::seconds wait) {
  using Handled = httplib::Server::HandlerResponse;
  // The handler uses these three locals by reference from the server's threads, so this function
  // must not return before the listener is joined. outcome is empty while waiting and is set at
  // most once.
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Result<std::string>> outcome;

  // Call with mu held and outcome still empty: the waiting thread reads outcome under the same
  // lock.
  auto decide = [&](Result<std::string> r) {
    outcome = std::move(r);
    cv.notify_all();
  };

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    auto reply = [&](int status, const std::string& text) {
      HtmlReply page = html_response(status, text);
      res.status = page.status;
      res.set_content(page.body, page.content_type.c_str());
      return Handled::Handled;
    };
    // Held for the whole handler, so requests arriving together are judged one after another and
    // the later one sees the decision of the earlier.
    std::lock_guard lock(mu);
    if (outcome) return Handled::Unhandled;  // decided: left to the server, which routes nothing
    auto query = query_of(req.target);
    if (!query.ok()) {
      decide(query.take_err());
      return Handled::Unhandled;
    }
    const auto& q = *query;
    auto code = q.find("code");
    auto error = q.find("error");
    // A request with neither member, such as a browser asking for a page icon, gets a 404 and the
    // wait goes on.
    if (code == q.end() && error == q.end()) return reply(404, "Nerasta");
    // The state is compared before either code or error is acted on, so a redirect from another
    // sign-in gets a 400 and leaves this one waiting.
    auto state = q.find("state");
    if (state == q.end() || state->second != expected_state) return reply(400, "Neteisinga užklausa");
    // error wins when a redirect carries both members. Its text goes to the caller of login, while
    // the browser page shows a fixed sentence, because html_response does not escape what it is
    // given.
    if (error != q.end()) {
      decide(err(util::fmt("Google grąžino klaidą: {}", error->second)));
      return reply(400, "Prisijungimas atšauktas");
    }
    decide(code->second);
    return reply(200, "Prisijungta prie „Tarnbell“ ✓");
  });
  // One request per connection: a browser holding its connection open would
  // otherwise keep the listener from closing.
  server.set_keep_alive_max_count(1);

  // Set when listening returns, so that the start-up loop below also ends if the server stops
  // before it was ever seen running.
  std::atomic<bool> listen_ended{false};
  std::thread listener([&] {
    server.listen_after_bind();
    listen_ended = true;
  });
  // stop() before the server runs would not reach it.
  while (!server.is_running() && !listen_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::unique_lock lock(mu);
    // The predicate covers a decision made before the wait began as well as spurious wake-ups.
    cv.wait_for(lock, wait, [&] { return outcome.has_value(); });
  }
  server.stop();  // lets a reply in progress finish, then closes the socket
  listener.join();
  // outcome is examined after the join, not by the result of the wait, so a redirect accepted
  // between the time limit and stop() still counts.
  std::lock_guard lock(mu);
  if (!outcome) return err("Baigėsi prisijungimo laikas");
  return *outcome;
}

}  // namespace

std::string random_string(std::size_t n) {
  std::string out;
  out.reserve(n);
  // Bytes of 248 and above are dropped, so one batch of 64 may not be enough and the loop draws
  // another. Byte 65 gives 65 % 62 = 3, the letter "D". For n = 0 nothing is drawn.
  while (out.size() < n) {
    for (unsigned char b : util::random_bytes(64)) {
      if (b >= 248) continue;  // 248 = 4 * 62: keeps the draw uniform
      out += kAlphabet[b % 62];
      if (out.size() == n) break;
    }
  }
  return out;
}

std::string code_challenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // The raw 32 digest bytes are encoded, not their hex form, which gives 43 characters.
  return mime::b64url_encode_nopad(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string authorization_url(const std::string& auth_endpoint, const std::string& client_id,
                              const std::string& redirect_uri, const std::string& challenge,
                              const std::string& state) {
  // access_type "offline" asks for a refresh token, and prompt "consent" makes Google issue one
  // again for a user who has already agreed before.
  return auth_endpoint + "?" +
         http::form_encode({{"client_id", client_id},
                            {"redirect_uri", redirect_uri},
                            {"response_type", "code"},
                            {"scope", kScopes},
                            {"code_challenge", challenge},
                            {"code_challenge_method", "S256"},
                            {"access_type", "offline"},
                            {"prompt", "consent"},
                            {"state", state}});
}

HtmlReply html_response(int status, const std::string& text) {
  return {status, "text/html; charset=utf-8",
          "<!doctype html><meta charset=utf-8><body style=\"font-family:-apple-system,sans-serif;padding:48px;"
          "text-align:center\"><h2>" +
              text + "</h2><p>Šį langą galima uždaryti.</p></body>"};
}

Result<TokenResp> login(const Endpoints& endpoints, platform::LinkOpener& browser, const std::string& client_id,
                        const std::string& client_secret, std::chrono::seconds wait) {
  auto server = std::make_shared<httplib::Server>();
  // Bound before the address is built, because the port the system picks is part of redirect_uri.
  const int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) return err(errno ? std::string(std::strerror(errno)) : std::string("Nepavyko gauti lokalaus porto"));
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(port);

  // The verifier stays in this process until the exchange; the browser sees just its hash. Its 64
  // characters fit the 43 to 128 that PKCE allows.
  const std::string verifier = random_string(64);
  const std::string state = random_string(24);
  const std::string url = authorization_url(endpoints.google_auth, client_id, redirect_uri, code_challenge(verifier), state);

  if (auto opened = browser.open_link(url); !opened.ok())
    return err(util::fmt("Nepavyko atidaryti naršyklės: {}", opened.error()));

  // The lambda shares ownership of the server and copies state and wait, so it does not depend on
  // this function's locals. An error or a timeout returns here, before any token request.
  TB_ASSIGN(std::string code, rt::blocking([server, state, wait] { return await_code(*server, state, wait); }));
  return exchange_code(endpoints.google_token, client_id, client_secret, code, verifier, redirect_uri);
}

}  // namespace auth
