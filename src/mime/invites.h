#pragma once
// Calendar invitations among a message's attachments.
#include <vector>

#include "db/message.h"

namespace mime {

// application/ics or text/calendar (any case), or a file name ending ".ics".
bool is_invite(const db::Attachment& a);

// Keeps one invitation: the first text/calendar one, else the first; the
// other attachments stay in their order.
void dedupe_invites(std::vector<db::Attachment>& attachments);

}  // namespace mime
