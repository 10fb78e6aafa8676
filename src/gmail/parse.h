#pragma once
// Turning a Gmail message fetched in the "full" format into a stored message.
// Nothing here fails: missing or mistyped keys give empty values.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/message.h"

namespace gmail {

db::Message parse_message(const nlohmann::json& message);

// Walks a part and its children depth-first by the shared reading rules
// (mime/reading.h), filling the first plain text, the first HTML and the
// attachment list. Inline text parts of other kinds (a diff, a table) are
// listed last under a generated name, and the first of them is the text
// when there is no plain or HTML body. An attached message is one file.
void walk_parts(const nlohmann::json& part, std::optional<std::string>& text, std::optional<std::string>& html,
                std::vector<db::Attachment>& attachments);

// The decoded text of a part's body, nothing when it has no decodable body.
std::optional<std::string> decode_body(const nlohmann::json& part);

// The value of the first header of that name (ASCII case ignored), or "".
std::string header(const nlohmann::json& headers, std::string_view name);

// The string elements of a JSON array, in order (labelIds and the like).
std::vector<std::string> label_ids(const nlohmann::json& array);

}  // namespace gmail
