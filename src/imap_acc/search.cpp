/*
 * Runs a text search on the IMAP server and reads attachment bytes from it, both as blocking jobs
 * over the mailbox's kept session. A search takes folder names and positions from the stored
 * state, has missing matches fetched into the store, then reads the hits back from there to get
 * dates and thread ids. An attachment read splits the message id into role, validity and UID,
 * fetches the raw message without storing it, and picks the part by position. The state is loaded
 * but not saved here.
 */
#include "imap_acc/search.h"

#include "util/text.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "imap_acc/fetch.h"
#include "imap_acc/ids.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/message_parts.h"
#include "imap_acc/session.h"
#include "imap_acc/state.h"
#include "imap_acc/sync.h"

namespace imap_acc {

std::string clean_query(std::string_view query) {
  std::string out;
  int32_t i = 0, n = static_cast<int32_t>(query.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    // Moves i past one character, or past the ill-formed bytes with c negative, so the loop ends
    // on broken input too.
    U8_NEXT(query.data(), i, n, c);
    if (c < 0) continue;  // not UTF-8: dropped
    // 127 to 159 are DEL and the C1 controls. Other non-ASCII characters keep their original
    // bytes: ą"b becomes ąb.
    if (c == '"' || c == '\\' || c < 32 || (c >= 127 && c <= 159)) continue;
    out.append(query.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
  return out;
}

Result<std::vector<std::string>> search(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, const std::string& query) {
  return blocking([&kept, conn, store, query]() -> Result<std::vector<std::string>> {
    const std::string q = clean_query(query);
    // Decides whether the SEARCH has to name a charset: only text beyond ASCII is announced as
    // UTF-8.
    const bool ascii = std::all_of(q.begin(), q.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
    std::vector<std::pair<std::int64_t, std::string>> hits;
    TB_TRY(with_kept_session(kept, conn, [&](Session& session) -> Status {
      State state = State::load(*store);
      for (const char* role : {"inbox", "sent", "archive"}) {
        auto name = state.names.find(role);
        auto rec = state.folders.find(role);
        // Both are needed: the name to select the folder, the recorded position for the validity
        // that goes into the message ids.
        if (name == state.names.end() || rec == state.folders.end()) continue;
        // A folder that cannot be selected or searched adds no hits and the next one is tried,
        // while a failure of known_uids or fetch_into ends the whole search.
        if (!session.select(name->second).ok()) continue;
        auto found = session.uid_search({imap::raw("TEXT"), imap::str(q)}, ascii ? "" : "UTF-8");
        if (!found.ok()) continue;
        auto uids = std::move(found).value();
        std::sort(uids.begin(), uids.end());
        std::vector<std::uint32_t> taken;
        // Walks the sorted UIDs from the highest, as later arrivals have higher ones: of matches 1
        // to 100, 100 down to 61 are taken.
        for (auto it = uids.rbegin(); it != uids.rend() && taken.size() < kSearchPerFolder; ++it) taken.push_back(*it);
        const std::uint32_t validity = rec->second.validity;
        TB_ASSIGN(auto known, known_uids(*store, role, validity));
        std::vector<std::uint32_t> missing;
        for (auto uid : taken)
          if (!known.count(uid)) missing.push_back(uid);
        TB_TRY(fetch_into(session, *store, role, validity, missing));
        for (auto uid : taken) {
          // Read after the fetch, so old and newly stored matches are handled alike; a UID that
          // still has no row gives no hit.
          auto m = store->get(make_id(role, validity, uid));
          if (m.ok() && m->has_value()) hits.emplace_back((*m)->internal_date, (*m)->thread_id);
        }
      }
      return ok();
    }));
    // Newest first. Being stable, the sort leaves equal dates in the order inbox, sent, archive.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> threads;
    // Keeps a thread's first place only: hits dated 30 for B, 20 for A and 10 for B give B, A.
    for (auto& [date, thread] : hits)
      if (std::find(threads.begin(), threads.end(), thread) == threads.end()) threads.push_back(thread);
    return threads;
  });
}

namespace {

bool same_part(const message_parts::AttachmentPart& part, const db::Attachment& listed) {
  return part.size == listed.size && util::text::iequals_ascii(part.mime_type, listed.mime_type);
}

}  // namespace

// The id is a position counted from 0 and must parse as a number even when the listed attachment
// ends up deciding. Without a listed attachment the position alone decides.
Result<std::string> attachment_at(std::string_view raw, std::string_view attachment_id, const db::Attachment* listed) {
  auto parsed = message_parts::parse(raw);
  if (!parsed) return err("Nepavyko perskaityti laiško");
  auto pos = parse_u32(attachment_id);
  if (!pos) return err("Neteisingas priedo ID");
  auto& parts = parsed->attachments;
  // A message stored by an earlier version was numbered by its rules: when
  // the part at the position is not the one listed, the listed one is
  // found by its type and size, so that no other file is served for it.
  if (listed && (*pos >= parts.size() || !same_part(parts[*pos], *listed))) {
    // The first part equal in type and size wins; its bytes can be moved out because the parsed
    // message is local.
    for (auto& p : parts)
      if (same_part(p, *listed)) return std::move(p.data);
    return err("Priedas nerastas");
  }
  if (*pos >= parts.size()) return err("Priedas nerastas");
  return std::move(parts[*pos].data);
}

Result<std::string> attachment(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, const std::string& message_id,
                               const std::string& attachment_id) {
  return blocking([&kept, conn, store, message_id, attachment_id]() -> Result<std::string> {
    auto id = parse_id(message_id);
    if (!id) return err("Laiškas dar perkeliamas – pabandyk po sinchronizacijos");
    State state = State::load(*store);
    auto folder = state.names.find(id->role);
    if (folder == state.names.end()) return err("Nerastas aplankas");
    TB_ASSIGN(std::string body, over_kept_session(kept, conn, [&](Session& session) -> Result<std::string> {
                // EXAMINE opens the folder read-only, and BODY.PEEK below leaves the \Seen flag
                // alone, so reading an attachment does not mark the message read.
                auto box = session.examine(folder->second);
                if (!box.ok()) return err_opening(id->role, box);
                // A UID names the same message only under the same UIDVALIDITY; after a change,
                // UID 57 could be another message. A missing value counts as 0, as in the sync.
                if (box->uidvalidity.value_or(0) != id->validity)
                  return err("Aplankas pasikeitė – sinchronizuok iš naujo");
                auto items = session.uid_fetch(std::to_string(id->uid), "(UID BODY.PEEK[])");
                if (!items.ok()) return err(items);
                // The answer may hold items without a body, so the first one with a body is taken.
                for (auto& it : *items)
                  if (it.body) return std::move(*it.body);
                return err("Laiškas nerastas serveryje");
              }));
    // Stays empty when the store has no such row or attachment.
    std::optional<db::Attachment> listed;
    if (auto stored = store->get(message_id); stored.ok() && stored->has_value())
      for (const auto& a : (*stored)->attachments)
        if (a.attachment_id == attachment_id) listed = a;
    return attachment_at(body, attachment_id, listed ? &*listed : nullptr);
  });
}

}  // namespace imap_acc
