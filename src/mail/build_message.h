#pragma once
// The one assembly of outgoing messages for both kinds of mailbox: the From
// rule, the signature, the reply linkage, attached files and the attachments
// of a forwarded message, handed to the MIME builder.
#include <functional>
#include <string>
#include <vector>

#include "mail/send_input.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

// The bytes of one stored attachment (message id, attachment id), as the
// attachment routine of the mail commands fetches them.
using FetchAttachment = std::function<Result<std::string>(const std::string&, const std::string&)>;
// The fetcher over the mail commands' attachment routine of the state's
// mailbox, which both kinds of mailbox hand to build_message.
FetchAttachment stored_attachment_fetcher(app::AppState& state);

// `full` is the form for sending (signature, files, forwarded attachments,
// inline images); without it the reduced form for Gmail drafts. Sends and
// stores nothing.
Result<std::string> build_message(app::AppState& state, const SendInput& input,
                                  const std::vector<std::string>& extra_headers, bool full,
                                  const FetchAttachment& fetch_attachment);

}  // namespace mail
