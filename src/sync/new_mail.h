#pragma once
// The new-mail notification after a successful synchronisation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/notice.h"
#include "db/sync_result.h"

namespace mailsync {

// The name shown for a stored sender text ("Ona <ona@x.lt>" gives "Ona").
std::string display_name(std::string_view from);

// The notification for `mail`, given the stored interface preferences
// (a JSON text, possibly empty or broken); nothing when there is no mail or
// the preferences switch notifications off.
std::optional<Notice> new_mail_notice(const std::string& prefs, const std::vector<db::NewMail>& mail);

}  // namespace mailsync
