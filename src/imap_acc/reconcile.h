#pragma once
// The stored messages of one folder brought to the server's flags and
// presence, all of them and not only the newest: where the server keeps
// mod-sequences, from what changed since the last one seen (with QRESYNC
// the expunged UIDs too); otherwise the newest messages and one chunk of the
// older ones each time, so that the whole folder is checked now and then.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "imap_acc/state.h"
#include "db/sync_result.h"
#include "util/result.h"

namespace db {
class Db;
}
namespace imap {
class Client;
struct MailboxInfo;
}  // namespace imap

namespace imap_acc {

inline constexpr size_t kReconcileWindow = 500;
// Stored messages one UID FETCH of flags covers outside the newest ones.
inline constexpr size_t kSweepChunk = 5000;

// The mod-sequence `box` (the SELECT answer) lets this session rely on, 0
// when none: the server must advertise CONDSTORE or QRESYNC and keep
// mod-sequences for the folder.
std::uint64_t usable_modseq(imap::Client& session, const imap::MailboxInfo& box);

// `known` (UID -> labels text) are the stored messages of (role, validity)
// in the selected folder; `folder` gets its new "modseq" and "sweep".
// `chunk` is the number of older stored messages checked by UID per command.
Status reconcile(imap::Client& session, db::Db& store, std::string_view role, std::uint32_t validity,
                 const imap::MailboxInfo& box, std::map<std::uint32_t, std::string> known, Folder& folder,
                 db::SyncResult& result, size_t chunk = kSweepChunk);

}  // namespace imap_acc
