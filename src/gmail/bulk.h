#pragma once
// The two bulk Gmail operations on a mailbox store: fetching whole messages
// the store lacks and re-reading the labels of stored ones, paced to Gmail's
// per-user quota (gmail/pacer.h) with up to kMostInFlight requests at once,
// by the account's pacer (`GmailApi::pacer`), so that bulk calls of one
// account running together share one budget. Both tolerate single failures.
#include <cstdint>
#include <string>
#include <vector>

#include "db/db.h"
#include "gmail/pacer.h"
#include "gmail/sync_api.h"
#include "util/result.h"

namespace gmail {

inline constexpr size_t kMostInFlight = 16;
inline constexpr size_t kRefreshBatch = 500;

// The pacer one account's bulk calls share.
std::shared_ptr<Pacer> account_pacer();

// Fetches and stores the listed ids (only those not stored unless `force`);
// gives the stored messages in the order their fetches finished. Fails only
// when nothing was stored and some fetch failed (with the last failure), or
// when the store refuses a write. With `failed`, the ids whose fetch failed
// other than with "not found" are added to it.
Result<std::vector<db::Message>> fetch_missing(db::Db& store, const GmailApi& api,
                                               const std::vector<std::string>& ids, bool force,
                                               std::vector<std::string>* failed = nullptr);

// Re-reads the labels of the stored ones among `ids`, kRefreshBatch at a
// time under one pacer, so that a long list never holds more than a batch
// of answers; a message the server no longer has is deleted. Gives the
// number refreshed; fails with a rate-limit text when nothing was refreshed,
// or when Gmail refused a whole batch for the rate (the ids after it are then
// not read). With `failed`, the ids whose read failed or was not made are
// added to it.
Result<uint64_t> refresh_labels(db::Db& store, const GmailApi& api, const std::vector<std::string>& ids,
                                std::vector<std::string>* failed = nullptr);

// Ids whose fetch or label read failed, kept in the store's settings so
// that the next syncs try them again until they arrive or are gone, however
// far the history id has moved.
inline constexpr const char* kPendingFetch = "pending_fetch";
inline constexpr const char* kPendingLabels = "pending_labels";
inline constexpr size_t kPendingMax = 5000;
std::vector<std::string> pending_ids(db::Db& store, const char* key);
Status set_pending_ids(db::Db& store, const char* key, const std::vector<std::string>& ids);

}  // namespace gmail
