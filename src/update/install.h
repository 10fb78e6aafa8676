#pragma once
// Putting a downloaded package in place of the program's executable: the
// package is streamed into a private (owner-only) file beside the target,
// its size bounded as it arrives, verified there, flushed to disk and renamed
// over the target, so that the target is either the old program or the whole
// new, verified one.
#include <filesystem>
#include <string_view>

#include "update/manifest.h"
#include "util/result.h"

namespace update {

// The signed comment must name the offered version ("version:0.2.0"), so
// that an older signed package cannot be passed off as a newer one.
bool comment_names_version(std::string_view trusted_comment, std::string_view version);

// Checks `package` against the offer's signature and `pubkey` (the
// configured, base64-encoded key file).
Status verify_package(const Offer& offer, std::string_view pubkey, std::string_view package);

// Writes `bytes` beside `target` and renames the file over it, keeping the
// target's permission bits. On any failure the temporary file is removed
// and the target is as it was.
Status replace_executable(const std::filesystem::path& target, std::string_view bytes);

// Downloads the offer's package, verifies it and replaces `target`.
Status install_package(const Offer& offer, std::string_view pubkey, const std::filesystem::path& target);

}  // namespace update
