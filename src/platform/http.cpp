/*
 * Performs HTTP requests over libcurl and builds and encodes what they carry. The request builders
 * fill a Request, and send() checks its headers, borrows an easy handle from a shared pool, sets
 * every option anew and blocks until the transfer ends. During that call libcurl runs on_header
 * and on_body on the same thread, and they fill the Response or pass body bytes to the caller's
 * sink. Afterwards send() returns the handle and either yields the reply, whatever its status, or
 * maps the libcurl code to a stage, a text and a kind. The handle pool is the state that requests
 * share, guarded by its mutex.
 */
#include "platform/http.h"
#include "platform/http_text.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "util/fmt.h"
#include "util/text.h"

namespace http {
namespace {

// libcurl's global setup has to finish before the first easy handle is made. With call_once,
// threads that send their first requests together wait for the one doing the setup.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Idle easy handles; each keeps its own connection cache, so taking one
// back usually reuses a connection to the same host.
class HandlePool {
 public:
  // Gives the caller sole use of a handle until give(). The most recently returned one goes out
  // first, as its connections are the likeliest to be still open. Null when libcurl cannot create
  // one.
  CURL* take() {
    {
      std::lock_guard g(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        // Clears the options of the previous request, including pointers to its finished buffers,
        // but keeps open connections and the DNS cache.
        curl_easy_reset(h);
        return h;
      }
    }
    return curl_easy_init();
  }
  // Takes back a handle whose transfer has ended. At most 16 stay idle: a seventeenth is
  // destroyed, which also closes its connections.
  void give(CURL* h) {
    std::lock_guard g(mu_);
    if (idle_.size() < 16)
      idle_.push_back(h);
    else
      curl_easy_cleanup(h);
  }

 private:
  std::mutex mu_;
  std::vector<CURL*> idle_;
};

HandlePool& pool() {
  static HandlePool* p = new HandlePool;  // lives until exit, never torn down under a sender
  return *p;
}

// What on_body needs during one transfer. The two flags record why it stopped the transfer, since
// libcurl reports the same write error for both.
struct Sink {
  Response* resp;
  std::size_t limit;
  const std::function<bool(std::string_view)>* out;  // empty: into resp->body
  std::size_t received = 0;
  bool too_big = false;
  bool refused = false;
};

// Called by libcurl for each piece of the body. Returning anything but the piece's length makes
// the transfer fail with a write error.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  size_t len = size * n;
  // Checked before the piece is stored, so the limit is never exceeded: with a limit of 100 and 90
  // received, a piece of 20 is dropped whole, while one of 10 still fits.
  if (s->received + len > s->limit) {
    s->too_big = true;
    return 0;  // aborts the transfer
  }
  s->received += len;
  if (*s->out) {
    if (!(*s->out)(std::string_view(data, len))) {
      s->refused = true;
      return 0;
    }
    return len;
  }
  s->resp->body.append(data, len);
  return len;
}

// Called by libcurl once per complete header line, which is not NUL-terminated. Lines that are not
// kept still return their full length, because a shorter count would abort the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Response*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    r->headers.clear();  // a new reply (after 100 Continue or a proxy's answer)
    return len;
  }
  auto colon = line.find(':');
  // The blank line that ends the headers has no colon and is skipped here.
  if (colon == std::string_view::npos) return len;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  r->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return len;
}

// The verb for CURLOPT_CUSTOMREQUEST. The return after the switch covers a value outside the enum.
const char* method_name(Method m) {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (util::text::iequals_ascii(h.name, name)) return h.value;
  return std::nullopt;
}

// Parser exceptions end here and become an error result. An empty body is not valid JSON, so it
// gives an error too.
Result<nlohmann::json> Response::json() const {
  try {
    return nlohmann::json::parse(body);
  } catch (const std::exception& e) {
    return err(util::fmt("Nepavyko perskaityti atsakymo: {}", e.what()));
  }
}

// Runs one blocking exchange. Redirects are not followed, as libcurl does so only on request, so a
// 302 comes back as an ordinary reply.
Result<Response> send(const Request& req, Failure* failure) {
  auto fail = [&](Failure::Stage stage, std::string text, ErrKind kind = ErrKind::other) -> Result<Response> {
    if (failure) failure->stage = stage;
    return err(kind, std::move(text));
  };
  // A line break inside a name or value would end that header and begin another, and a NUL would
  // cut the line short at c_str(). The explicit length 3 keeps the NUL in the searched set.
  for (const auto& hd : req.headers)
    if ((hd.name + hd.value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return fail(Failure::Stage::exchange, "antraštėje negali būti eilutės pabaigos");
  global_init();
  CURL* h = pool().take();
  if (!h) return err("nepavyko paruošti užklausos");

  Response resp;
  Sink sink{&resp, req.max_reply_bytes, &req.body_sink};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  // curl_slist_append copies the text, so the temporary string may die at once.
  for (const auto& hd : req.headers) headers = curl_slist_append(headers, (hd.name + ": " + hd.value).c_str());
  // Large bodies would otherwise wait for "100 Continue" first.
  headers = curl_slist_append(headers, "Expect:");
  // A body of the caller's own gets no made-up form type.
  bool typed = false;
  for (const auto& hd : req.headers) typed = typed || util::text::iequals_ascii(hd.name, "Content-Type");
  // libcurl drops a header given with nothing after its colon; otherwise it would label the body
  // as a urlencoded form.
  if (!typed) headers = curl_slist_append(headers, "Content-Type:");

  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // A URL with another scheme, such as file:, fails in the transfer instead of being read.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads
  // sending.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // A variable that is set but empty leaves libcurl's default trust store in place.
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(h, CURLOPT_CAINFO, ca);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // libcurl keeps only the pointer, so the list must outlive the transfer and is freed after it.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &resp);

  switch (req.method) {
    case Method::Get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      break;
    default:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_name(req.method));
      break;
  }
  // A Get's body is ignored. Setting POSTFIELDS implies POST, but the custom verb set above still
  // names Put, Patch and Delete on the wire. The explicit size lets the body contain NUL bytes,
  // and the bytes are not copied, so req.body must stay unchanged until the transfer ends.
  if (req.method != Method::Get) {
    // Also an empty body, so that the request carries "Content-Length: 0".
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
  }

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  long request_bytes = 0;  // 0 until a connection stood and the request went out
  curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
  curl_slist_free_all(headers);
  // The handle keeps pointers into this call's buffers until reset.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  // Must follow the getinfo calls: once returned, the handle may be taken and reset by another
  // thread.
  pool().give(h);

  // The flags come before rc, because a stop by on_body also sets rc and would otherwise be
  // reported as a broken connection.
  if (sink.too_big) return fail(Failure::Stage::body, util::fmt("atsakymas didesnis nei {} baitų", req.max_reply_bytes));
  if (sink.refused) return fail(Failure::Stage::body, "atsakymo nepavyko įrašyti");
  if (rc != CURLE_OK) {
    // A timeout with no request bytes sent counts as connect. One after the request went out but
    // before any status is exchange, and one after a 200 arrived is body.
    Failure::Stage stage = Failure::Stage::exchange;
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
        (rc == CURLE_OPERATION_TIMEDOUT && request_bytes == 0))
      stage = Failure::Stage::connect;
    else if (status > 0)
      stage = Failure::Stage::body;
    // libcurl may leave the error buffer empty; the generic text for the code then stands in.
    return fail(stage, transfer_failure_text(rc, errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc))),
                transfer_kind(rc));
  }
  resp.status = status;
  return resp;
}

// Codes without a case keep the general connection message, and the detail in brackets still tells
// them apart.
std::string transfer_failure_text(int curl_code, std::string_view detail) {
  const char* said = "ryšio su serveriu klaida";
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: said = "serverio pagal vardą rasti nepavyko: patikrinkite adresą ir interneto ryšį"; break;
    case CURLE_COULDNT_CONNECT: said = "prie serverio prisijungti nepavyko: jis nepasiekiamas arba šis prievadas uždarytas"; break;
    case CURLE_OPERATION_TIMEDOUT: said = "serveris per ilgai neatsakė"; break;
    case CURLE_PEER_FAILED_VERIFICATION: said = "serverio sertifikatas nepatikimas arba išduotas kitam vardui"; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED: said = "saugaus ryšio (TLS) su serveriu užmegzti nepavyko"; break;
    case CURLE_LOGIN_DENIED: said = "serveris nepriėmė prisijungimo vardo ar slaptažodžio"; break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: said = "ryšys su serveriu nutrūko"; break;
    default: break;
  }
  return util::fmt("{} ({})", said, detail);
}

// Meant for failed transfers: every code not listed, even CURLE_OK, maps to network.
ErrKind transfer_kind(int curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
      return ErrKind::tls;
    case CURLE_LOGIN_DENIED:
      return ErrKind::auth;
    default:
      return ErrKind::network;
  }
}

// The single codes are tested before the ranges that contain them, so 404 is not_found while 403
// falls through to refused. A status outside 400 to 599, such as 302, gives other.
ErrKind status_kind(long status) {
  if (status == 401) return ErrKind::auth;
  if (status == 404 || status == 410) return ErrKind::not_found;
  if (status == 429) return ErrKind::rate_limit;
  if (status >= 500 && status <= 599) return ErrKind::server_error;
  if (status >= 400 && status <= 499) return ErrKind::refused;
  return ErrKind::other;
}

const char* reason_phrase(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 529: return "Site Overloaded";
    default: return nullptr;
  }
}

// The null phrase must be tested before it is joined: 404 gives "404 Not Found", 299 just "299".
std::string status_text(long status) {
  const char* phrase = reason_phrase(status);
  return phrase ? std::to_string(status) + " " + phrase : std::to_string(status);
}

// Works on bytes, so UTF-8 letters become several escapes: "ž" (C5 BE) gives "%C5%BE", and a
// literal "+" gives "%2B".
std::string form_escape(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would make c >> 4 index before the start of the hex
  // table.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Names and values are escaped before joining, so separators inside them stay data: (a, "x y") and
// (b, "1&2") give "a=x+y&b=1%262". No fields give an empty string.
std::string form_encode(const Form& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '&';
    out += form_escape(fields[i].first);
    out += '=';
    out += form_escape(fields[i].second);
  }
  return out;
}

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

// The explicit Content-Type also stops send() from suppressing that header.
Request post_form(std::string url, const Form& fields) {
  Request r;
  r.method = Method::Post;
  r.url = std::move(url);
  r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  r.body = form_encode(fields);
  return r;
}

Request with_json(Method method, std::string url, const nlohmann::json& body) {
  Request r;
  r.method = method;
  r.url = std::move(url);
  r.headers.push_back({"Content-Type", "application/json"});
  // Compact output. The replace handler turns invalid UTF-8 into U+FFFD, where the default would
  // throw.
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

// Changes req in place and returns the same object for chaining. It appends, so a second call adds
// a second header.
Request& bearer(Request& req, std::string_view token) {
  req.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  return req;
}

}  // namespace http
