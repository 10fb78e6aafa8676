/*
 * Answers POST /token on loopback with the status and body the test has set, and keeps each
 * request's form for the test to read. The server runs on its own thread, started by the
 * constructor and joined by the destructor. `mu_` guards the reply settings, forms and stop flag
 * that handler and test share.
 */
#include "fakes/fake_token_endpoint.h"

namespace fakes {
namespace {

// Splits an x-www-form-urlencoded body, keeping the order of the pairs.
FakeTokenEndpoint::Form split_form(const std::string& body) {
  FakeTokenEndpoint::Form out;
  std::size_t pos = 0;
  // An empty body gives no pairs, but "a=1&" gives ("a", "1") and then an empty pair, since pos
  // may equal the size.
  while (pos <= body.size() && !body.empty()) {
    std::size_t amp = body.find('&', pos);
    std::string pair = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    std::size_t eq = pair.find('=');
    std::string k = pair.substr(0, eq), v = eq == std::string::npos ? "" : pair.substr(eq + 1);
    out.emplace_back(httplib::detail::decode_url(k, true), httplib::detail::decode_url(v, true));
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return out;
}

}  // namespace

FakeTokenEndpoint::FakeTokenEndpoint() {
  server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
    requests_.fetch_add(1);
    int status;
    std::string body;
    std::chrono::milliseconds d;
    {
      // The reply is copied before the delay, so a `reply` call made during the wait changes only
      // later requests.
      std::lock_guard g(mu_);
      forms_.push_back(split_form(req.body));
      status = status_;
      body = body_;
      d = delay_;
    }
    if (d.count() > 0) {
      std::unique_lock lk(mu_);
      stop_cv_.wait_for(lk, d, [this] { return stopping_; });
    }
    res.status = status;
    res.set_content(body, "application/json");
  });
  server_.set_keep_alive_max_count(1);  // idle connections would hold stop() for seconds
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeTokenEndpoint::~FakeTokenEndpoint() {
  {
    // Set before the server stops, so a handler waiting out a long delay wakes at once.
    std::lock_guard g(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  server_.stop();
  thread_.join();
}

std::string FakeTokenEndpoint::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/token"; }

void FakeTokenEndpoint::reply(int status, std::string body) {
  std::lock_guard g(mu_);
  status_ = status;
  body_ = std::move(body);
}

void FakeTokenEndpoint::delay(std::chrono::milliseconds d) {
  std::lock_guard g(mu_);
  delay_ = d;
}

std::vector<FakeTokenEndpoint::Form> FakeTokenEndpoint::forms() const {
  std::lock_guard g(mu_);
  return forms_;
}

}  // namespace fakes
