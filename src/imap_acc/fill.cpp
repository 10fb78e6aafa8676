// Pages of older messages of a folder, on demand, below the folder's paging
// mark (paging.h). The pages of one fill share a kept session; while a page
// is written, the next one is fetched and parsed over that session
// (read_ahead.h), and the next call takes it when it is still exactly what
// the server and the store give now.
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "imap_acc/fetch.h"
#include "imap_acc/folders.h"
#include "imap_acc/ids.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/paging.h"
#include "imap_acc/session.h"
#include "imap_acc/sync.h"

namespace imap_acc {

namespace {

std::mutex g_hook_mu;
std::function<void()> g_before_write;

void before_write() {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mu);
    hook = g_before_write;
  }
  if (hook) hook();
}

// The flags of a page just written, asked again: a flag changed between the
// page's reading and its writing was missed by any synchronisation that ran
// in between (the message was not stored yet, and the folder's mod-sequence
// it saved is past the change), and no later one would ask for it again.
Status reread_flags(imap::Client& session, db::Db& store, const std::string& role,
                    const std::vector<db::Message>& written, const std::vector<std::uint32_t>& uids) {
  if (written.empty()) return ok();
  std::map<std::string, const db::Message*> by_id;
  for (const auto& m : written) by_id[m.id] = &m;
  std::uint32_t validity = 0;
  if (auto p = parse_id(written.front().id)) validity = p->validity;
  auto items = session.uid_fetch(uid_set(uids), "(UID FLAGS)");
  if (!items.ok()) return err(items);
  for (const auto& it : *items) {
    if (!it.uid || !it.flags) continue;
    auto m = by_id.find(make_id(role, validity, *it.uid));
    if (m == by_id.end()) continue;
    auto want = flag_labels(role, *it.flags);
    auto had = split_labels(m->second->labels);
    std::sort(want.begin(), want.end());
    std::sort(had.begin(), had.end());
    if (want != had) TB_TRY(store.set_labels(m->second->id, flag_labels(role, *it.flags)));
  }
  return ok();
}

// The messages below `lowest`, at most `page`, newest first. They are
// asked over a UID window just below `lowest`, four times wider at each
// further ask, until the windows hold a page or reach UID 1: a page no
// longer lists every older UID of the folder.
Result<std::vector<std::uint32_t>> older_page(imap::Client& session, std::uint32_t lowest, std::uint32_t page) {
  std::vector<std::uint32_t> all;
  if (lowest <= 1 || page == 0) return all;
  std::uint64_t hi = lowest - 1, width = page;
  for (;;) {
    const std::uint64_t lo = hi > width ? hi - width + 1 : 1;
    auto found = session.uid_search({imap::raw("UID"), imap::raw(std::to_string(lo) + ":" + std::to_string(hi))});
    if (!found.ok()) return err(found);
    for (std::uint32_t u : *found)
      if (u >= lo && u <= hi) all.push_back(u);
    if (all.size() >= page || lo == 1) break;
    hi = lo - 1;
    width *= 4;
  }
  std::sort(all.begin(), all.end(), std::greater<>());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  if (all.size() > page) all.resize(page);
  return all;
}

// The page read ahead with today's flags, or none when one of its messages
// has gone meanwhile or was not had: then the page is asked again.
Result<std::optional<std::vector<Unthreaded>>> refreshed(imap::Client& session, AheadPage& ahead,
                                                         const std::string& role) {
  using Out = std::optional<std::vector<Unthreaded>>;
  if (ahead.parsed.size() != ahead.uids.size()) return Out();
  if (ahead.uids.empty()) return Out(std::move(ahead.parsed));
  auto items = session.uid_fetch(uid_set(ahead.uids), "(UID FLAGS)");
  if (!items.ok()) return err(items);
  std::map<std::uint32_t, const std::vector<std::string>*> flags;
  for (const auto& it : *items)
    if (it.uid && it.flags) flags[*it.uid] = &*it.flags;
  for (auto& u : ahead.parsed) {
    auto f = flags.find(u.uid);
    if (f == flags.end()) return Out();
    apply_flags(u.message, role, *f->second);
  }
  return Out(std::move(ahead.parsed));
}

// The folder's next older page into the store through the fill's session;
// none when the folder has not been synchronised yet. The page is written
// and its flags asked again before the next page is read ahead.
Result<std::uint64_t> fill_page(FillSession& fill, db::Db& store, const std::string& role, std::uint32_t page) {
  imap::Client& session = fill.session;
  std::optional<AheadPage> ahead = fill.ahead.take();
  State state = State::load(store);
  auto named = state.names.find(role);
  auto rec = state.folders.find(role);
  if (named == state.names.end() || rec == state.folders.end()) return std::uint64_t{0};
  const std::string& folder = named->second;
  // A kept session still has the folder of the page before selected: a NOOP
  // brings its view of the folder up to date (messages removed meanwhile)
  // for less than opening the folder again.
  const bool still_selected = session.selected() == folder;
  if (still_selected) {
    auto noop = session.run({imap::raw("NOOP")});
    if (!noop.ok()) return err(noop);
  } else {
    auto box = session.select(folder);
    if (!box.ok()) return err_opening(role, box.error());
  }
  const std::uint32_t validity = rec->second.validity;
  TB_ASSIGN(const db::PagingMark mark, paging_mark(session, store, role, validity, rec->second.last_uid));
  if (mark.below <= 0) return std::uint64_t{0};
  const auto lowest = static_cast<std::uint32_t>(std::min<std::int64_t>(mark.below, 0xFFFFFFFFll));
  const AheadKey key{role, folder, validity, lowest, page};

  std::vector<std::uint32_t> take;
  std::optional<std::vector<Unthreaded>> parsed;
  if (still_selected && ahead && ahead->key == key) {
    TB_ASSIGN(parsed, refreshed(session, *ahead, role));
    if (parsed) take = std::move(ahead->uids);
  }
  if (!parsed) {
    TB_ASSIGN(take, older_page(session, lowest, page));
    // Messages of the page a search (or anything else) stored already are
    // not fetched again.
    std::vector<std::uint32_t> missing;
    for (std::uint32_t u : take)
      if (!store.exists(make_id(role, validity, u))) missing.push_back(u);
    TB_ASSIGN(parsed, fetch_parsed(session, role, validity, missing));
  }

  before_write();
  std::vector<db::Message> stored;
  std::vector<std::uint32_t> written;
  for (const auto& u : *parsed) written.push_back(u.uid);
  TB_TRY(write_parsed(store, *parsed, stored));
  TB_TRY(reread_flags(session, store, role, stored, written));

  // The next page is asked now, below this one as if all of it is stored;
  // the session is the read-ahead's until the next call takes it back.
  if (!take.empty()) {
    AheadKey next = key;
    next.lowest = std::min(lowest, *std::min_element(take.begin(), take.end()));
    fill.ahead.start([&session, &dates = fill.dates, next]() -> Result<AheadPage> {
      ask_dates_ahead(session, dates, next.folder, next.validity, next.lowest, next.page);
      TB_ASSIGN(auto uids, older_page(session, next.lowest, next.page));
      TB_ASSIGN(auto got, fetch_parsed(session, next.role, next.validity, uids));
      // The server's first NOOP after a fetch of bodies takes the longer the
      // larger the folder (Dovecot: about 20 ms at 100,000 messages, one
      // right after it under a millisecond). Sent here, it runs while the
      // list reads the page before, and the next call's own NOOP, which decides
      // whether this page is still today's, finds little left to do. A
      // failure shows again at that NOOP.
      (void)session.run({imap::raw("NOOP")});
      return AheadPage{next, std::move(uids), std::move(got)};
    });
  }

  // The whole page is now in the list's reach, the messages stored before
  // as well: the list is read again whenever something came of the page.
  TB_TRY(mark_below(store, role, validity, mark.floor, take, take.size() < page));
  return static_cast<std::uint64_t>(take.size());
}

}  // namespace

void set_fill_before_write(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mu);
  g_before_write = std::move(hook);
}

Result<std::uint64_t> fill_folder(KeptSession& kept, const accounts::Conn& conn, db::DbPtr store, std::string_view role_in, std::uint32_t page) {
  std::string role(role_in);
  return blocking([&kept, conn, store, role, page]() -> Result<std::uint64_t> {
    // The pages of one fill come one after another: the session of the last
    // page is taken again. A kept one the server has closed meanwhile fails
    // its first command; the page is then done over a new session.
    if (auto again = kept.take(conn)) {
      auto n = fill_page(*again, *store, role, page);
      if (n.ok()) {
        kept.keep(conn, std::move(again));
        return n;
      }
    }
    TB_ASSIGN(auto session, connect(conn));
    auto fill = std::make_unique<FillSession>(std::move(session));
    auto n = fill_page(*fill, *store, role, page);
    if (n.ok())
      kept.keep(conn, std::move(fill));
    else
      close(*fill);
    return n;
  });
}

}  // namespace imap_acc
