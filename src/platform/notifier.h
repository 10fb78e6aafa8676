#pragma once
// Desktop notifications (libnotify), with the program's icon and its
// desktop entry named, so the desktop groups them under the program.
// Showing is best effort: without a notification service nothing appears
// and nothing is reported.
#include <functional>
#include <memory>
#include <string>

namespace platform {

// What a click on a notification opens besides the window: a thread of a
// mailbox, or nothing when both are empty.
struct NoticeTarget {
  std::string account_id;
  std::string thread_id;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // A notification whose click also opens `target`; one that cannot open
  // anything shows it plainly.
  virtual void notify_about(const std::string& title, const std::string& body, const NoticeTarget& target) {
    (void)target;
    notify(title, body);
  }
};

std::unique_ptr<Notifier> make_notifier();

// What a click on a notification does (the shell shows its window and the
// target's thread); called on the main loop's thread. Without it a
// notification offers no click.
void set_notification_click(std::function<void(const NoticeTarget&)> on_click);

}  // namespace platform
