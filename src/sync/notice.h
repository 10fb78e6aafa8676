#pragma once
// One desktop notification as this module composes it.
#include <string>

namespace mailsync {

struct Notice {
  std::string title;
  std::string body;
  // The mailbox and the thread a click opens; no thread when it tells of several.
  std::string account_id = {};
  std::string thread_id = {};
  bool operator==(const Notice&) const = default;
};

}  // namespace mailsync
