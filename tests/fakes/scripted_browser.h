#pragma once
// A browser for sign-in tests: "opening" a link starts a thread that asks
// for the page, follows a redirect back to the loopback listener the way a
// real browser would, and keeps what every page answered. Stray requests
// (a tab icon, a forged state) can be sent to the listener first.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/opener.h"

namespace fakes {

struct BrowserPage {
  std::string url;
  int status = 0;  // 0: no answer
  std::string content_type;
  int content_type_count = 0;
  std::string body;
};

class ScriptedBrowser : public platform::LinkOpener {
 public:
  enum class Mode { Follow, Ignore, Refuse };
  explicit ScriptedBrowser(Mode mode = Mode::Follow) : mode_(mode) {}
  ~ScriptedBrowser() override;

  // Request targets sent to the listener before the real redirect; "{state}"
  // stands for the state of the consent request.
  void send_first(std::vector<std::string> targets) { extra_ = std::move(targets); }

  Status open_link(const std::string& url) override;

  // Waits until the last page of the visit has answered.
  void wait_done();
  std::vector<std::string> opened() const;
  std::vector<BrowserPage> pages() const;
  // The loopback address the consent page redirected to, if any.
  std::optional<std::string> redirect() const;

 private:
  void visit(std::string url);

  Mode mode_;
  std::vector<std::string> extra_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  size_t visits_done_ = 0;
  std::vector<std::string> opened_;
  std::vector<BrowserPage> pages_;
  std::optional<std::string> redirect_;
  std::vector<std::thread> threads_;
};

// One GET without following redirects.
BrowserPage browser_get(const std::string& url);

}  // namespace fakes
