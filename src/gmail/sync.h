#pragma once
// Gmail synchronisation of one mailbox store: incremental from the stored
// history id, or full when there is none or the server no longer knows it.
#include <string>

#include "db/db.h"
#include "gmail/sync_api.h"
#include "db/sync_result.h"
#include "util/result.h"

namespace gmail {

// `address` is the mailbox's own address: its own messages are not announced.
Result<db::SyncResult> sync_gmail(db::Db& store, const GmailApi& api, const std::string& address);

enum class FullSyncFrom {
  nothing,          // no history id yet
  expired_history,  // the server no longer knows the stored one
};

// Rebuilds the store's view from bounded folder listings and stores a fresh
// history id. After an expired history it first reads the labels of every
// stored message again (its changes meanwhile are in no listing's reach).
Result<db::SyncResult> full_sync(db::Db& store, const GmailApi& api, FullSyncFrom from = FullSyncFrom::nothing);

}  // namespace gmail
