#pragma once
// What background work reaches beyond the application state: the desktop's
// notifier, the events to the page, and the calendar's invitation loader,
// which sits above the jobs that call it. The setup step fills it once at
// start; tests put fakes in.
#include <functional>
#include <memory>
#include <string>

#include "platform/notifier.h"
#include "util/result.h"

namespace app {

class AppState;

struct JobsEnv {
  std::shared_ptr<platform::Notifier> notifier;
  std::function<void(const std::string& event)> emit;
  // Loads and stores the invitation of a stored message of the active mailbox.
  std::function<Status(AppState&, const std::string& message_id)> load_invite;
};

inline constexpr const char* kNoInviteLoader = "Kvietimų įkelti negalima: kalendorius neprijungtas";

// `env` with its empty members filled: events go to the page's event sink,
// and the invitation loader fails with `kNoInviteLoader`. An empty notifier
// stays empty; the state makes the desktop's on first use.
JobsEnv with_defaults(JobsEnv env);

}  // namespace app
