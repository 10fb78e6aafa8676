#include "platform/notifier.h"

#include <libnotify/notify.h>

#include <mutex>

namespace platform {
namespace {

// libnotify keeps process-wide state; one lock serialises its use.
std::mutex g_notify_mu;

class LibnotifyNotifier final : public Notifier {
 public:
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard g(g_notify_mu);
    if (!notify_is_initted() && !notify_init("Tarnbell")) return;
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    if (!n) return;
    GError* error = nullptr;
    // Without a session bus or notification service this fails; that is
    // normal on such a desktop and nothing to report.
    if (!notify_notification_show(n, &error) && error) g_error_free(error);
    g_object_unref(G_OBJECT(n));
  }
};

}  // namespace

std::unique_ptr<Notifier> make_notifier() { return std::make_unique<LibnotifyNotifier>(); }

}  // namespace platform
