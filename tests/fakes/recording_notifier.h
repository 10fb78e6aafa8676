#pragma once
// A desktop notifier that only remembers what it was asked to show.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/notifier.h"

namespace fakes {

class RecordingNotifier : public platform::Notifier {
 public:
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard g(mu_);
    shown_.emplace_back(title, body);
  }
  std::vector<std::pair<std::string, std::string>> shown() const {
    std::lock_guard g(mu_);
    return shown_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> shown_;
};

}  // namespace fakes
