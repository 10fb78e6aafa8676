#pragma once
// One desktop notification as this module composes it.
#include <string>

namespace mailsync {

struct Notice {
  std::string title;
  std::string body;
  bool operator==(const Notice&) const = default;
};

}  // namespace mailsync
