/*
 * Saves a draft by appending the new copy to the server's drafts folder, finding its UID, and only
 * then removing the copy it replaces. The folder is synced afterwards, so the store takes in both
 * changes at once. All steps run in one kept session on a blocking worker.
 */
#include "imap_acc/drafts.h"

#include "imap_acc/actions.h"
#include "imap_acc/folders.h"
#include "imap_acc/ids.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/session.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"

namespace imap_acc {
namespace {

constexpr std::uint32_t kDraftsFresh = 30;

// The UID of the copy just appended: from APPENDUID, else by its Message-ID.
Result<std::uint32_t> appended_uid(imap::Client& session, const std::optional<imap::AppendUid>& told,
                                   std::uint32_t validity, const std::string& message_id) {
  // A UID means something only within its folder generation, so the server's answer counts only
  // when its UIDVALIDITY is that of the selected folder; otherwise the search decides.
  if (told && told->uidvalidity == validity && told->uid != 0) return told->uid;
  auto found = session.uid_search({imap::raw("HEADER"), imap::str("Message-ID"), imap::str(message_id)});
  if (!found.ok()) return err(found);
  if (found->empty()) return err_text("juodraštis įdėtas, bet serveryje nerastas");
  // When several copies carry the same Message-ID, the last one listed is taken: hits 41 and 57
  // give 57.
  return found->back();
}

}  // namespace

Result<std::string> save_draft(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, std::string message, std::string message_id,
                               std::optional<std::string> previous) {
  // `kept` is held by reference and must outlive the work; the rest is copied or moved in.
  return blocking([&kept, conn, store, message = std::move(message), message_id = std::move(message_id),
                   previous = std::move(previous)]() -> Result<std::string> {
    return over_kept_session(kept, conn, [&](Session& session) -> Result<std::string> {
      const State loaded = State::load(*store);
      State state = loaded;
      TB_ASSIGN(std::string folder, folder_for(session, state.names, "drafts"));
      auto appended = session.append(folder, {"\\Draft", "\\Seen"}, message);
      if (!appended.ok()) return err("Nepavyko įdėti juodraščio į aplanką „Juodraščiai“ serveryje", appended);
      // The search, the flag change and the expunge act on the selected folder, so it is opened
      // before them.
      auto box = session.select(folder);
      if (!box.ok()) return err_opening("drafts", box);
      const std::uint32_t validity = box->uidvalidity.value_or(0);
      TB_ASSIGN(std::uint32_t uid, appended_uid(session, *appended, validity, message_id));

      // The copy the editor saved before is replaced; one of an older folder
      // generation is no longer there to remove.
      if (previous)
        if (auto old = parse_id(*previous);
            old && old->role == "drafts" && old->validity == validity && old->uid != uid) {
          TB_TRY(store_flag(session, {old->uid}, true, "\\Deleted"));
          TB_TRY(expunge_uids(session, {old->uid}));
        }
      db::SyncResult ignored;
      TB_TRY(sync_folder(session, *store, state, "drafts", kDraftsFresh, ignored));
      (void)save_merged(*store, loaded, state);
      return make_id("drafts", validity, uid);
    });
  });
}

}  // namespace imap_acc
