/*
 * Plays the browser's side of a sign-in: open_link notes the URL and, in Follow mode, starts a
 * thread that fetches it, sends the extra targets to the redirect's origin, then fetches the
 * redirect itself. Results are published under mu_, and wait_done sleeps until as many visits have
 * finished as links were opened. The destructor joins the threads, because they work on this
 * object.
 */
#include "fakes/scripted_browser.h"

#include <httplib.h>

namespace fakes {
namespace {

// "http://host:port/path?query" into the origin and the target.
std::pair<std::string, std::string> split_url(const std::string& url) {
  size_t scheme = url.find("://");
  size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (slash == std::string::npos) return {url, "/"};
  return {url.substr(0, slash), url.substr(slash)};
}

std::string param(const std::string& url, const std::string& key) {
  size_t q = url.find('?');
  if (q == std::string::npos) return "";
  std::string query = url.substr(q + 1);
  size_t pos = 0;
  while (pos < query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    std::string pair = query.substr(pos, amp - pos);
    // Anchoring "key=" at the pair's start avoids matching the tail of a longer name. The value
    // comes back still percent-encoded.
    if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
    pos = amp + 1;
  }
  return "";
}

}  // namespace

BrowserPage browser_get(const std::string& url) {
  BrowserPage page;
  page.url = url;
  auto [origin, target] = split_url(url);
  httplib::Client client(origin);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  auto res = client.Get(target.c_str());
  if (!res) return page;
  page.status = res->status;
  page.body = res->body;
  for (const auto& [k, v] : res->headers) {
    std::string lower = k;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "content-type") {
      page.content_type = v;
      ++page.content_type_count;
    }
    // The redirect's address replaces the body, and visit reads it from there.
    if (lower == "location") page.url = url, page.body = v;  // keep the target of a redirect
  }
  return page;
}

ScriptedBrowser::~ScriptedBrowser() {
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

Status ScriptedBrowser::open_link(const std::string& url) {
  {
    std::lock_guard lock(mu_);
    opened_.push_back(url);
  }
  if (mode_ == Mode::Refuse) return err("naršyklė neįdiegta");
  if (mode_ == Mode::Ignore) return ok();
  threads_.emplace_back([this, url] { visit(url); });
  return ok();
}

void ScriptedBrowser::visit(std::string url) {
  BrowserPage consent = browser_get(url);
  std::vector<BrowserPage> pages{consent};
  if (consent.status == 302) {
    std::string location = consent.body;
    auto [origin, target] = split_url(location);
    std::string state = param(url, "state");
    for (std::string extra : extra_) {
      size_t at = extra.find("{state}");
      // 7 is the length of "{state}"; only the first occurrence is replaced, in a copy that leaves
      // extra_ intact.
      if (at != std::string::npos) extra.replace(at, 7, state);
      pages.push_back(browser_get(origin + extra));
    }
    {
      // The lock covers just the assignment, so redirect() can be read while the requests run.
      std::lock_guard lock(mu_);
      redirect_ = location;
    }
    pages.push_back(browser_get(location));
  }
  std::lock_guard lock(mu_);
  // Pages are added together, in request order: consent, extras, redirect target.
  for (auto& p : pages) pages_.push_back(std::move(p));
  ++visits_done_;
  cv_.notify_all();
}

void ScriptedBrowser::wait_done() {
  std::unique_lock lock(mu_);
  // After 30 seconds the wait ends without reporting a timeout.
  cv_.wait_for(lock, std::chrono::seconds(30), [&] { return visits_done_ >= opened_.size(); });
}

std::vector<std::string> ScriptedBrowser::opened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

std::vector<BrowserPage> ScriptedBrowser::pages() const {
  std::lock_guard lock(mu_);
  return pages_;
}

std::optional<std::string> ScriptedBrowser::redirect() const {
  std::lock_guard lock(mu_);
  return redirect_;
}

}  // namespace fakes
