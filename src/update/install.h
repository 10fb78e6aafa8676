#pragma once
// Putting a downloaded package in place of the program's executable: the
// package is streamed into a private (owner-only) file beside the target,
// its size bounded as it arrives, verified there, flushed to disk and renamed
// over the target, so that the target is either the old program or the whole
// new, verified one.
#include <chrono>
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

// The longest a package's download may take.
inline constexpr std::chrono::minutes kDownloadTimeout{15};

// Removes what downloads killed midway left beside `target` (the staged
// files "<target's name>.atnaujinimas-XXXXXX"): only files of that name
// that are the user's own, plain files, not being written by a download
// (none holds their lock) and unchanged for longer than a download lasts.
// Never fails; what cannot be removed stays.
void remove_stale_downloads(const std::filesystem::path& target, std::chrono::system_clock::time_point now);

// Downloads the offer's package, verifies it and replaces `target`.
Status install_package(const Offer& offer, std::string_view pubkey, const std::filesystem::path& target);

}  // namespace update
