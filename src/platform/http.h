#pragma once
// The process's HTTP client (libcurl). Thread-safe: any thread may send at
// any time; connections are reused between requests. TLS peers are always
// verified; when SSL_CERT_FILE is set, that bundle is the trust store.
//
// Every request has a time limit for connecting and one for the whole
// exchange. A request that cannot be sent or gets no complete reply gives
// an error with the client's own text; callers form "Tinklo klaida: {}".
// Any status the server answers (also 4xx/5xx) is a reply, not an error.
#include <chrono>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace http {

enum class Method { Get, Post, Put, Patch, Delete };

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;
  std::string body;  // sent for every method but Get when not empty
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds timeout{60'000};  // the whole exchange
  std::size_t max_reply_bytes = std::size_t(256) << 20;
  // When set, the reply's body is handed here as it arrives instead of being
  // kept in Response::body (max_reply_bytes still bounds it); answering
  // false stops the transfer, and the request fails.
  std::function<bool(std::string_view)> body_sink;
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the final reply, in arrival order
  std::string body;

  bool success() const { return status >= 200 && status <= 299; }
  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  // The body as JSON; the error is a ready Lithuanian decoding message.
  Result<nlohmann::json> json() const;
};

// Where a failed request stopped: before a connection stood (refused,
// unreachable, no such host), after it but before the reply's status line,
// or while the reply's body arrived (cut off, too slow, too large).
struct Failure {
  enum class Stage { none, connect, exchange, body };
  Stage stage = Stage::none;
};

// Sends one request and waits for the reply. A header name or value holding
// a line break or NUL is refused before anything is sent. On failure, the
// stage goes to `failure` when given.
Result<Response> send(const Request& req, Failure* failure = nullptr);

// A failed transfer by libcurl's result code in the user's words, with the
// client's own text kept after it: "serveris per ilgai neatsakė (Operation
// timed out after 30000 milliseconds …)".
std::string transfer_failure_text(int curl_code, std::string_view detail);

// The kind of a failed transfer by libcurl's result code: network for one
// that could not connect or broke off, tls for a secure connection that
// could not be made (an untrusted certificate too), auth for a refused
// login. `send` gives its failures this kind.
ErrKind transfer_kind(int curl_code);

// The kind of a failure status a server answered: 401 auth, 404 and 410
// not_found, 429 rate_limit, any other 4xx refused, 5xx server_error.
ErrKind status_kind(long status);

// A request that could not be sent or got no complete reply, as the callers
// tell it: "Tinklo klaida: {}", a network failure (tls when no secure
// connection could be made).
template <class T>
Err network_err(const Result<T>& failed) {
  ErrKind kind = failed.kind() == ErrKind::tls ? ErrKind::tls : ErrKind::network;
  return err(kind, "Tinklo klaida: " + failed.error());
}

// "401 Unauthorized": the status with its standard reason phrase (the
// number alone for a status without one).
std::string status_text(long status);

// application/x-www-form-urlencoded, pairs in the given order.
using Form = std::vector<std::pair<std::string, std::string>>;
std::string form_encode(const Form& fields);

// Request builders for the usual shapes.
Request get(std::string url);
Request post_form(std::string url, const Form& fields);
Request with_json(Method method, std::string url, const nlohmann::json& body);
// Adds "Authorization: Bearer <token>".
Request& bearer(Request& req, std::string_view token);

}  // namespace http
