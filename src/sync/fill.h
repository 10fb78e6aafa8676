#pragma once
// Filling older pages of a folder from the server into the store.
#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "sync/gmail_api.h"
#include "util/result.h"

namespace mailsync {

inline constexpr uint32_t kFillPage = 50;

// The Gmail listing of a folder id of the interface; nothing for folders the
// server has no listing for (snoozed, scheduled, categories, projects).
struct FolderListing {
  std::string query;  // empty: no query
  std::optional<std::string> label_id;
};
std::optional<FolderListing> gmail_listing(const std::string& folder, std::optional<int64_t> before);

// The IMAP folder role paged for a folder id, or nothing.
std::optional<std::string> imap_fill_role(const std::string& folder);

// Lists up to `max` ids of the folder (older than `before` when given),
// fetches those not stored and gives how many were stored.
Result<uint64_t> fill_folder(db::Db& store, const GmailApi& api, const std::string& folder,
                             std::optional<int64_t> before, uint32_t max);

}  // namespace mailsync
