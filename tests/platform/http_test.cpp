/*
 * Drives the HTTP client against real servers on the loopback address, covering methods, headers,
 * forms, limits, failure kinds, threads and TLS. A test registers its handlers on a Running
 * server, calls start(), and then sends requests to base(). A reply with an error status still
 * counts as a successful send; a failed result means that no usable reply came, and the optional
 * Failure tells at which stage. Replies often echo what the server saw, so the client is judged by
 * what arrived.
 */
#include "platform/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "support/ports.h"
#include "support/test_ca.h"

namespace {

using namespace std::chrono_literals;

// A loopback server on an ephemeral port, run on its own thread.
template <class S>
class Running {
 public:
  // The arguments go straight to the server's constructor, so the same class runs a plain server
  // and a TLS server that needs a certificate and a key.
  template <class... A>
  explicit Running(A&&... args) : server(std::forward<A>(args)...) {
    // Idle kept-alive connections would hold stop() for seconds.
    server.set_keep_alive_max_count(1);
  }
  // Call it after the handlers are registered. The port is bound on the calling thread, so it is
  // known before the listener starts, and the wait at the end keeps a short test from calling
  // stop() before the server is running.
  void start() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  // stop() has to come first, since the thread ends only when listening does. If start() was never
  // called there is no thread to join.
  ~Running() {
    server.stop();
    if (thread.joinable()) thread.join();
  }
  std::string base(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
  }
  S server;
  int port = 0;
  // Its function uses this object through a captured pointer, so it must be joined before the
  // members go away, and the object must stay where it is.
  std::thread thread;
};

TEST(Http, SendsMethodHeadersAndBodyAndReadsTheReply) {
  Running<httplib::Server> srv;
  srv.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Seen-Auth", req.get_header_value("Authorization"));
    res.set_header("X-Seen-Type", req.get_header_value("Content-Type"));
    res.set_content(req.body, "application/json");
  });
  // Replies with "method:body:length:type", so one string shows everything the client sent.
  auto echo_method = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + ":" + req.body + ":" + req.get_header_value("Content-Length") + ":" +
                        req.get_header_value("Content-Type"),
                    "text/plain");
  };
  srv.server.Put("/m", echo_method);
  srv.server.Patch("/m", echo_method);
  srv.server.Delete("/m", echo_method);
  srv.server.Post("/m2", echo_method);
  srv.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("{\"error\":\"nėra\"}", "application/json");
  });
  srv.start();

  auto req = http::with_json(http::Method::Post, srv.base() + "/echo", {{"a", "ąčę"}, {"n", 1}});
  http::bearer(req, "tok-1");
  auto r = http::send(req);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 201);
  // Header names are looked up without regard to case: the server set "X-Seen-Auth".
  EXPECT_EQ(r->header("x-seen-auth"), "Bearer tok-1");
  EXPECT_EQ(r->header("X-SEEN-TYPE"), "application/json");
  auto j = r->json();
  ASSERT_TRUE(j.ok());
  EXPECT_EQ((*j)["a"], "ąčę");

  for (auto [m, name] : {std::pair{http::Method::Put, "PUT"}, {http::Method::Patch, "PATCH"},
                         {http::Method::Delete, "DELETE"}}) {
    http::Request q;
    q.method = m;
    q.url = srv.base() + "/m";
    q.body = "x=1";
    auto res = http::send(q);
    ASSERT_TRUE(res.ok()) << res.error();
    // "PUT:x=1:3:" ends in an empty type: the client adds no Content-Type of its own when the
    // request names none.
    EXPECT_EQ(res->body, std::string(name) + ":x=1:3:");
    // An empty body must still be announced with a Content-Length of 0, hence "PUT::0:"; a missing
    // header would leave that field empty.
    q.body.clear();
    res = http::send(q);
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->body, std::string(name) + "::0:");
  }
  http::Request ep;
  ep.method = http::Method::Post;
  ep.url = srv.base() + "/m2";
  auto empty_post = http::send(ep);
  ASSERT_TRUE(empty_post.ok());
  EXPECT_EQ(empty_post->body, "POST::0:");

  // A failure status is a reply, not an error.
  auto miss = http::send(http::get(srv.base() + "/missing"));
  ASSERT_TRUE(miss.ok());
  EXPECT_EQ(miss->status, 404);
  EXPECT_FALSE(miss->success());
  // Malformed JSON comes back as a failed result, not as an exception.
  http::Response bad;
  bad.body = "{oops";
  EXPECT_FALSE(bad.json().ok());
}

// A space becomes "+", so a real plus has to become "%2B" or the two could not be told apart.
// Other characters are encoded byte by byte, as ū gives C5 AB. Pairs keep their order, and an
// empty value keeps its "=".
TEST(Http, FormEncoding) {
  struct Case {
    http::Form form;
    std::string text;
  } cases[] = {
      {{{"a", "b"}}, "a=b"},
      {{{"grant_type", "refresh_token"}, {"x", ""}}, "grant_type=refresh_token&x="},
      {{{"r", "http://127.0.0.1:8080"}}, "r=http%3A%2F%2F127.0.0.1%3A8080"},
      {{{"s", "a b+c&d=e/~*-._"}}, "s=a+b%2Bc%26d%3De%2F%7E*-._"},
      {{{"ū", "ž"}}, "%C5%AB=%C5%BE"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(http::form_encode(c.form), c.text);
}

TEST(Http, NetworkFailuresAreErrors) {
  http::Failure failure;
  // Nothing is expected to listen on a free port, so the connection is refused and the failure
  // belongs to the connect stage.
  auto r = http::send(http::get("http://127.0.0.1:" + std::to_string(testing_support::free_port()) + "/"), &failure);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(failure.stage, http::Failure::Stage::connect);

  // libcurl can handle schemes other than the web ones, so the client has to restrict them itself.
  auto scheme = http::send(http::get("file:///etc/passwd"));
  EXPECT_FALSE(scheme.ok());
}

// Callers act on the kind and not on the raw code, so the tables fix the mapping. Only 401 means
// that signing in failed; 403 counts as refused together with 400. A status outside the known
// groups, such as 302, gives "other".
TEST(Http, FailureKinds) {
  auto refused = http::send(http::get("http://127.0.0.1:" + std::to_string(testing_support::free_port()) + "/"));
  EXPECT_EQ(refused.kind(), ErrKind::network);
  struct Case {
    long status;
    ErrKind kind;
  } statuses[] = {
      {401, ErrKind::auth},         {403, ErrKind::refused},      {400, ErrKind::refused},
      {404, ErrKind::not_found},    {410, ErrKind::not_found},    {429, ErrKind::rate_limit},
      {500, ErrKind::server_error}, {503, ErrKind::server_error}, {302, ErrKind::other},
  };
  for (const auto& c : statuses) EXPECT_EQ(http::status_kind(c.status), c.kind) << c.status;
  struct Transfer {
    CURLcode rc;
    ErrKind kind;
  } transfers[] = {
      {CURLE_COULDNT_RESOLVE_HOST, ErrKind::network}, {CURLE_OPERATION_TIMEDOUT, ErrKind::network},
      {CURLE_RECV_ERROR, ErrKind::network},           {CURLE_PEER_FAILED_VERIFICATION, ErrKind::tls},
      {CURLE_SSL_CONNECT_ERROR, ErrKind::tls},        {CURLE_LOGIN_DENIED, ErrKind::auth},
  };
  for (const auto& c : transfers) EXPECT_EQ(http::transfer_kind(c.rc), c.kind) << curl_easy_strerror(c.rc);
}

TEST(Http, StalledServerHitsTheTimeLimit) {
  Running<httplib::Server> srv;
  std::atomic<bool> release{false};
  srv.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // Waits at most 2000 times 10 ms, about 20 seconds, and the flag ends it sooner. An answer
    // within the 10 seconds allowed below therefore proves that the client gave up by itself.
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(10ms);
    res.set_content("late", "text/plain");
  });
  srv.start();
  auto req = http::get(srv.base() + "/slow");
  req.timeout = 300ms;
  auto t0 = std::chrono::steady_clock::now();
  http::Failure failure;
  auto r = http::send(req, &failure);
  auto took = std::chrono::steady_clock::now() - t0;
  // Set before the assertions, because a failing one returns at once and the server's destructor
  // would then wait for the handler.
  release = true;
  ASSERT_FALSE(r.ok());
  EXPECT_LT(took, 10s);
  // The connection was made and only the reply was missing, so the stage is exchange and not
  // connect.
  EXPECT_EQ(failure.stage, http::Failure::Stage::exchange);
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
}

TEST(Http, ReplyLargerThanTheLimitIsRefused) {
  Running<httplib::Server> srv;
  srv.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100000, 'x'), "text/plain");
  });
  srv.start();
  auto req = http::get(srv.base() + "/big");
  req.max_reply_bytes = 1000;
  http::Failure failure;
  EXPECT_FALSE(http::send(req, &failure).ok());
  EXPECT_EQ(failure.stage, http::Failure::Stage::body);
  // The limit is inclusive: a reply of exactly 100000 bytes is accepted in full.
  req.max_reply_bytes = 100000;
  auto ok = http::send(req);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->body.size(), 100000u);
}

// A header can never smuggle a second header or a body into the request.
TEST(Http, HeaderWithALineBreakIsRefusedBeforeSending) {
  Running<httplib::Server> srv;
  std::atomic<int> seen{0};
  srv.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    ++seen;
    res.set_content("ok", "text/plain");
  });
  srv.start();
  // Covers a break in the value, a lone "\n", a break in the name, and a zero byte. The last needs
  // an explicit length, since a string built from the literal alone would stop at the zero.
  for (http::Header bad : {http::Header{"x-api-key", "k\r\nX-Evil: 1"}, http::Header{"x-api-key", "k\n"},
                           http::Header{"X-A\r\nB", "v"}, http::Header{"x", std::string("a\0b", 3)}}) {
    auto req = http::get(srv.base() + "/");
    req.headers.push_back(bad);
    EXPECT_FALSE(http::send(req).ok());
  }
  EXPECT_EQ(seen.load(), 0);
  // An ordinary request gets through, so the count of zero above is not due to a server that
  // nobody could reach.
  EXPECT_TRUE(http::send(http::get(srv.base() + "/")).ok());
}

TEST(Http, ConcurrentRequestsFromManyThreads) {
  Running<httplib::Server> srv;
  srv.server.Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.matches[1].str(), "text/plain");
  });
  srv.start();
  std::vector<std::thread> ts;
  std::atomic<int> good{0};
  // Each request has its own number, as thread 3 with step 5 asks for 305, so a reply delivered to
  // the wrong thread would not match. Eight threads of twenty requests make the 160 expected
  // below.
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto n = std::to_string(t * 100 + i);
        auto r = http::send(http::get(srv.base() + "/n/" + n));
        // The threads only count successes; the check waits until they have all been joined.
        if (r.ok() && r->body == n) ++good;
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(good.load(), 160);
}

// TLS peers are verified; SSL_CERT_FILE names the trust store.
TEST(Http, TlsIsVerifiedAgainstTheConfiguredTrustStore) {
  testing_support::TestCa ca;
  Running<httplib::SSLServer> srv(ca.server_cert().c_str(), ca.server_key().c_str());
  srv.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("tls", "text/plain"); });
  srv.start();

  // Not in the system's trust store, and a missing bundle trusts nothing.
  ::unsetenv("SSL_CERT_FILE");
  // The server's certificate comes from the test's own authority, so the default trust store must
  // reject it.
  EXPECT_FALSE(http::send(http::get(srv.base("https") + "/")).ok());
  ::setenv("SSL_CERT_FILE", "/nonexistent-bundle.pem", 1);
  EXPECT_FALSE(http::send(http::get(srv.base("https") + "/")).ok());

  ::setenv("SSL_CERT_FILE", ca.ca_cert().c_str(), 1);
  // Same server and same request, with only the trust store changed: this success shows that the
  // two refusals were about trust. The variable must also be read anew for later requests, since
  // it changes while the process runs.
  auto r = http::send(http::get(srv.base("https") + "/"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "tls");
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
