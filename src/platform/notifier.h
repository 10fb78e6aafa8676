#pragma once
// Desktop notifications (libnotify), with the program's icon and its
// desktop entry named, so the desktop groups them under the program.
// Showing is best effort: without a notification service nothing appears
// and nothing is reported.
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

std::unique_ptr<Notifier> make_notifier();

// What a click on a notification does (the shell shows its window); called
// on the main loop's thread. Without it a notification offers no click.
void set_notification_click(std::function<void()> on_click);

}  // namespace platform
