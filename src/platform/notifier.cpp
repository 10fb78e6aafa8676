#include "platform/notifier.h"

#include <libnotify/notify.h>

#include <mutex>

#include "platform/data_dir.h"

namespace platform {
namespace {

// libnotify keeps process-wide state; one lock serialises its use.
std::mutex g_notify_mu;
std::function<void(const NoticeTarget&)> g_on_click;  // under g_notify_mu

void on_default_action(NotifyNotification*, char*, gpointer data) {
  std::function<void(const NoticeTarget&)> click;
  {
    std::lock_guard g(g_notify_mu);
    click = g_on_click;
  }
  if (click) click(*static_cast<const NoticeTarget*>(data));
}

class LibnotifyNotifier final : public Notifier {
 public:
  void notify(const std::string& title, const std::string& body) override { notify_about(title, body, {}); }

  void notify_about(const std::string& title, const std::string& body, const NoticeTarget& target) override {
    std::lock_guard g(g_notify_mu);
    if (!notify_is_initted() && !notify_init("Tarnbell")) return;
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), kAppId);
    if (!n) return;
    notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(kAppId));
    if (g_on_click) {
      // The target lives as long as the action, which the notification frees.
      notify_notification_add_action(n, "default", "Rodyti", on_default_action, new NoticeTarget(target),
                                     [](gpointer p) { delete static_cast<NoticeTarget*>(p); });
      // The click arrives while the notification is shown: it lives until
      // the desktop closes it.
      g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* self, gpointer) { g_object_unref(self); }),
                       nullptr);
    }
    GError* error = nullptr;
    // Without a session bus or notification service this fails; that is
    // normal on such a desktop and nothing to report.
    bool shown = notify_notification_show(n, &error);
    if (error) g_error_free(error);
    if (!shown || !g_on_click) g_object_unref(G_OBJECT(n));
  }
};

}  // namespace

std::unique_ptr<Notifier> make_notifier() { return std::make_unique<LibnotifyNotifier>(); }

void set_notification_click(std::function<void(const NoticeTarget&)> on_click) {
  std::lock_guard g(g_notify_mu);
  g_on_click = std::move(on_click);
}

}  // namespace platform
