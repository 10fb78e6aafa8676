#pragma once
// Texts of the meeting reminder notification.
#include <cstdint>
#include <string>

#include "sync/notice.h"

namespace mailsync {

// "%H:%M" of the instant in the machine's local time; empty when the
// instant cannot be represented.
std::string local_hh_mm(int64_t ms);

// The notification for a meeting starting at `start_ms`, seen at `now_ms`.
Notice reminder_notice(const std::string& summary, const std::string& location, int64_t start_ms,
                       int64_t now_ms);

}  // namespace mailsync
