#pragma once
// Desktop notifications (libnotify). Showing is best effort: without a
// notification service nothing appears and nothing is reported.
#include <memory>
#include <string>

namespace platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

std::unique_ptr<Notifier> make_notifier();

}  // namespace platform
