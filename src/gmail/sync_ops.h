#pragma once
// The synchronisation's Gmail operations over the real Gmail client, for a
// mailbox given by its API base and access token.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.h"
#include "gmail/client.h"
#include "gmail/sync_api.h"
#include "db/sync_result.h"
#include "util/result.h"

namespace gmail {

GmailApi gmail_api(const gmail::Api& api);

Result<std::vector<db::Message>> fetch_missing(db::Db& store, const gmail::Api& api,
                                               const std::vector<std::string>& ids, bool force);
Result<uint64_t> refresh_labels(db::Db& store, const gmail::Api& api, const std::vector<std::string>& ids);
Result<uint64_t> fill_folder(db::Db& store, const gmail::Api& api, const std::string& folder,
                             std::optional<int64_t> before, uint32_t max);
Result<db::SyncResult> sync_gmail(db::Db& store, const gmail::Api& api, const std::string& address);

}  // namespace gmail
