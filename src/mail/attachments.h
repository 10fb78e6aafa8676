#pragma once
// Attachment bytes are never stored: each use fetches them from the mail
// server (or from the id itself, for attachments that came inside the
// message). Opening writes them into a private folder of the user's and
// hands the file to the default application.
#include <filesystem>
#include <string>

#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

// The bytes of one attachment of a stored message of the current mailbox.
Result<std::string> fetch_attachment(app::AppState& state, const std::string& message_id,
                                     const std::string& attachment_id);

// A name that stays inside the folder it is written to: slashes,
// backslashes, colons and control characters become "_"; an empty or blank
// name, "." and ".." become "priedas".
std::string safe_filename(const std::string& name);

// The folder for opened attachments: "tarnbell-priedai" in $XDG_RUNTIME_DIR,
// else in the user's cache folder; created 0700 and refused unless it is a
// real folder owned by this user.
Result<std::filesystem::path> attachments_folder();

// Writes the bytes to <folder>/<safe message id>/<safe file name> without
// following symbolic links; answers the file's path.
Result<std::filesystem::path> write_opened(const std::filesystem::path& folder, const std::string& message_id,
                                           const std::string& filename, const std::string& bytes);

Status open_attachment(app::AppState& state, const std::string& message_id, const std::string& attachment_id,
                       const std::string& filename);
Status save_attachment(app::AppState& state, const std::string& message_id, const std::string& attachment_id,
                       const std::string& path);
Result<std::string> attachment_data(app::AppState& state, const std::string& message_id,
                                    const std::string& attachment_id);

}  // namespace mail
