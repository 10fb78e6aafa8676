#pragma once
// Quoted history out of a message body, for the mail that ask-your-mail and
// the daily digest put into their prompts. Unlike ai::strip_quoted it drops
// quoted lines and goes on, stops at a "From:"/"Nuo:" header block after a
// blank line and at Outlook's underscore rule, and folds blank runs.
#include <string>
#include <string_view>

namespace app {

std::string strip_quoted(std::string_view body);

}  // namespace app
