// Pages of older messages of a folder, on demand, below the folder's paging
// mark (paging.h). The pages of one fill share a kept session; after a page,
// the next ones are fetched, parsed and written over that session and into
// the store (read_ahead.h), each page parsed while the next is fetched and
// the pages written in transactions as large as the writing falls behind;
// the next calls take them when they are still exactly what the server
// gives now.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "imap_acc/fetch.h"
#include "imap_acc/folders.h"
#include "imap_acc/ids.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/paging.h"
#include "imap_acc/session.h"
#include "imap_acc/state.h"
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

// The UIDs whose messages the store lacks, in their order: asked of the
// store in one statement.
Result<std::vector<std::uint32_t>> not_stored(db::Db& store, const std::string& role, std::uint32_t validity,
                                              const std::vector<std::uint32_t>& uids) {
  TB_ASSIGN(const auto stored, store.stored_labels(make_ids(role, validity, uids)));
  std::vector<std::uint32_t> out;
  for (std::uint32_t u : uids)
    if (!stored.count(make_id(role, validity, u))) out.push_back(u);
  return out;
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

// Pages written ahead of the list: as many as one read-ahead fetches and
// writes before the next call needs the session.
constexpr int kPagesAhead = 8;

// A page written ahead, given today's flags; false when one of its
// messages has gone from the folder meanwhile (its row goes too): then the
// page is asked again. The page's stored rows are read at once.
Result<bool> still_whole(imap::Client& session, db::Db& store, const std::string& role, std::uint32_t validity,
                         const std::vector<std::uint32_t>& uids) {
  if (uids.empty()) return true;
  auto items = session.uid_fetch(uid_set(uids), "(UID FLAGS)");
  if (!items.ok()) return err(items);
  std::map<std::uint32_t, const std::vector<std::string>*> flags;
  for (const auto& it : *items)
    if (it.uid && it.flags) flags[*it.uid] = &*it.flags;
  TB_ASSIGN(const auto stored, store.stored_labels(make_ids(role, validity, uids)));
  bool whole = true;
  for (std::uint32_t u : uids) {
    const std::string id = make_id(role, validity, u);
    auto f = flags.find(u);
    auto row = stored.find(id);
    if (f == flags.end()) {
      whole = false;
      if (row != stored.end()) TB_TRY(store.delete_message(id));
      continue;
    }
    if (row == stored.end()) continue;
    auto want = flag_labels(role, *f->second);
    auto had = split_labels(row->second);
    std::sort(want.begin(), want.end());
    std::sort(had.begin(), had.end());
    if (want != had) TB_TRY(store.set_labels(id, flag_labels(role, *f->second)));
  }
  return whole;
}

// Writes parsed pages on a thread of its own while the next ones are
// fetched: each transaction takes every page queued by then, so that while a
// commit is slow the next one grows instead of the commits piling up. The
// messages written are kept without their texts, for their flags to be asked
// again. Nothing more is written once a synchronisation has started the
// folder afresh under another generation meanwhile: its rows would stay
// beside the new ones. The fetching side waits while the pages queued hold
// kQueueBytes of text (very large messages), as a fill of one page would
// hold no more than its own.
class PageWriter {
 public:
  PageWriter(db::Db& store, std::string role, std::uint32_t validity)
      : store_(store), role_(std::move(role)), validity_(validity), thread_([this] { run(); }) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;
  ~PageWriter() { (void)finish(); }

  // False once a write has failed: nothing more is taken.
  bool push(std::vector<Unthreaded> page) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return !written_.ok() || queue_.empty() || bytes_ < kQueueBytes; });
    if (!written_.ok()) return false;
    for (auto& u : page) {
      bytes_ += u.message.body_text.size() + u.message.body_html.size();
      queue_.push_back(std::move(u));
    }
    ready_.notify_one();
    return true;
  }

  // Writes what is queued, then ends; the first failure of a write.
  Status finish() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      ready_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    return written_;
  }

  std::vector<db::Message>& stored() { return stored_; }

 private:
  void run() {
    for (;;) {
      std::vector<Unthreaded> batch;
      {
        std::unique_lock lock(mu_);
        ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        batch.swap(queue_);
        bytes_ = 0;
        room_.notify_one();
      }
      std::vector<db::Message> stored;
      before_write();
      const State state = State::load(store_);
      auto folder = state.folders.find(role_);
      Status s = folder == state.folders.end() || folder->second.validity != validity_
                     ? err("Aplankas pradėtas iš naujo")
                     : write_parsed(store_, batch, stored);
      for (auto& m : stored) {
        db::Message kept;
        kept.id = std::move(m.id);
        kept.labels = std::move(m.labels);
        stored_.push_back(std::move(kept));
      }
      if (!s.ok()) {
        std::lock_guard lock(mu_);
        written_ = std::move(s);
        queue_.clear();
        room_.notify_one();
        return;
      }
    }
  }

  db::Db& store_;
  const std::string role_;
  const std::uint32_t validity_;
  std::mutex mu_;
  static constexpr size_t kQueueBytes = 32u << 20;
  std::condition_variable ready_, room_;
  std::vector<Unthreaded> queue_;
  size_t bytes_ = 0;  // of the texts queued
  bool closed_ = false;
  Status written_ = ok();
  std::vector<db::Message> stored_;  // by the writer's thread alone until it ends
  std::thread thread_;               // last: it runs over the members above
};

// Up to kPagesAhead pages below `next.lowest` into the store, each page
// below the one before; then their flags asked again (as after any write)
// and a NOOP, which the server's index catches up with. A failure after a
// page was written keeps the pages before it. The pages are known, and
// what of them is stored already, before the first is written: the store
// is busy with the writes from then on.
Result<AheadPage> write_ahead(imap::Client& session, DatesAsked& dates, db::Db& store, const AheadKey& next) {
  AheadPage out{next, {}};
  TB_ASSIGN(auto all, older_page(session, next.lowest, next.page * kPagesAhead));
  std::vector<std::vector<std::uint32_t>> pages, missing;
  for (size_t at = 0; at < all.size(); at += next.page) {
    pages.emplace_back(all.begin() + at, all.begin() + std::min(all.size(), at + next.page));
    TB_ASSIGN(auto lacking, not_stored(store, next.role, next.validity, pages.back()));
    missing.push_back(std::move(lacking));
  }
  std::vector<std::uint32_t> written;
  Status fetched;
  PageWriter writer(store, next.role, next.validity);
  std::uint32_t lowest = next.lowest;
  for (size_t k = 0; k < pages.size(); ++k) {
    ask_dates_ahead(session, dates, next.folder, next.validity, lowest, next.page);
    auto got = fetch_parsed(session, next.role, next.validity, missing[k]);
    if (!got.ok()) {
      fetched = got.take_err();
      break;
    }
    for (const auto& u : *got) written.push_back(u.uid);
    // A message the server did not hand over (or that did not parse): this
    // page is the call's to ask again.
    const bool whole = got->size() == missing[k].size();
    if (!writer.push(std::move(*got)) || !whole) break;
    lowest = pages[k].back();
    out.pages.push_back(std::move(pages[k]));
  }
  Status s = writer.finish();
  TB_TRY(s);
  TB_TRY(reread_flags(session, store, next.role, writer.stored(), written));
  // The server's first NOOP after a fetch of bodies takes the longer the
  // larger the folder (Dovecot: about 20 ms at 100,000 messages, one right
  // after it under a millisecond). Sent here, it runs while the list reads
  // the page before, and the next call's own NOOP, which decides whether
  // the next page is still today's, finds little left to do. A failure
  // shows again at that NOOP.
  (void)session.run({imap::raw("NOOP")});
  if (out.pages.empty() && !fetched.ok()) return fetched.take_err();
  return out;
}

// The folder's next older page into the store through the fill's session;
// none when the folder has not been synchronised yet. The page is written
// and its flags asked again before the next page is read ahead.
Result<std::uint64_t> fill_page(FillSession& fill, db::DbPtr store_ptr, const std::string& role, std::uint32_t page) {
  imap::Client& session = fill.session;
  db::Db& store = *store_ptr;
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
    if (!box.ok()) return err_opening(role, box);
  }
  const std::uint32_t validity = rec->second.validity;
  TB_ASSIGN(const db::PagingMark mark, paging_mark(session, store, role, validity, rec->second.last_uid));
  if (mark.below <= 0) return std::uint64_t{0};
  const auto lowest = static_cast<std::uint32_t>(std::min<std::int64_t>(mark.below, 0xFFFFFFFFll));
  const AheadKey key{role, folder, validity, lowest, page};

  std::vector<std::uint32_t> take;
  bool taken_ahead = false;
  if (still_selected && ahead && ahead->key == key && !ahead->pages.empty()) {
    TB_ASSIGN(taken_ahead, still_whole(session, store, role, validity, ahead->pages.front()));
    if (taken_ahead) {
      take = std::move(ahead->pages.front());
      ahead->pages.pop_front();
    }
  }
  if (!taken_ahead) {
    TB_ASSIGN(take, older_page(session, lowest, page));
    // Messages of the page a search (or anything else) stored already are
    // not fetched again.
    TB_ASSIGN(const auto missing, not_stored(store, role, validity, take));
    TB_ASSIGN(auto parsed, fetch_parsed(session, role, validity, missing));

    before_write();
    std::vector<db::Message> stored;
    std::vector<std::uint32_t> written;
    for (const auto& u : parsed) written.push_back(u.uid);
    TB_TRY(write_parsed(store, parsed, stored));
    TB_TRY(reread_flags(session, store, role, stored, written));
  }

  // The pages below this one: those written ahead still left, else the next
  // ones are written now, below this one as if all of it is stored; the
  // session is the read-ahead's until the next call takes it back.
  if (!take.empty()) {
    AheadKey next = key;
    next.lowest = std::min(lowest, *std::min_element(take.begin(), take.end()));
    if (taken_ahead && !ahead->pages.empty()) {
      ahead->key = next;
      fill.ahead.put(std::move(*ahead));
    } else {
      fill.ahead.start([&session, &dates = fill.dates, store_ptr, next]() -> Result<AheadPage> {
        return write_ahead(session, dates, *store_ptr, next);
      });
    }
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
      auto n = fill_page(*again, store, role, page);
      if (n.ok()) {
        kept.keep(conn, std::move(again));
        return n;
      }
    }
    TB_ASSIGN(auto session, connect(conn));
    auto fill = std::make_unique<FillSession>(std::move(session));
    auto n = fill_page(*fill, store, role, page);
    if (n.ok())
      kept.keep(conn, std::move(fill));
    else
      close(*fill);
    return n;
  });
}

}  // namespace imap_acc
