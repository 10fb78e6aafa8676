#pragma once
// One mailbox store: a single SQLite connection behind one lock.
//
// Every method is synchronous, holds the lock from its first statement to
// its last, binds every outside value as a statement parameter and reports
// a failure as "DB klaida: {}" with the library's message. The few reads
// documented as never failing give an empty value, false or 0 instead.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/hit.h"
#include "db/invite.h"
#include "db/list_item.h"
#include "db/message.h"
#include "db/project.h"
#include "db/scheduled.h"
#include "db/usage_rec.h"
#include "util/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// "DB klaida: {}" with the library's own message.
std::string e(const std::string& library_message);

// The quoted full-text term a search word gives ("\"word\"", with "*" after
// it for a word ending in "*"), or nothing for a word too short to search.
std::optional<std::string> search_term(const std::string& word);

// See Db::paging_mark. `below`: where the next older page starts (IMAP: the
// UID the page lies below, in the folder generation `generation`; Gmail:
// the second the page lies before); 0 once the start of the folder has been
// reached. `floor`: the oldest internal_date the list shows.
struct PagingMark {
  int64_t generation = 0;
  int64_t below = 0;
  int64_t floor = 0;
  bool operator==(const PagingMark&) const = default;
};
inline constexpr int64_t kNoFloor = std::numeric_limits<int64_t>::min();

class Batch;
struct BatchStatements;
class Checkpointer;
class Db;
class Stmt;

// How many of the rows the substring index does not hold yet a search looks
// through (a few milliseconds' walk), see Db::list.
inline constexpr int64_t kUnindexedWalk = 4096;
using DbPtr = std::shared_ptr<Db>;

class Db {
 public:
  // Opens (creating when absent) and brings the schema up to date.
  static Result<DbPtr> open(const std::filesystem::path& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // --- settings ---------------------------------------------------------
  std::optional<std::string> get_setting(const std::string& key);  // never fails
  Status set_setting(const std::string& key, const std::string& value);

  // --- messages ---------------------------------------------------------
  // Inserts, or overwrites every fetched column of the row with the same id;
  // summary, category and snooze time of a stored row survive.
  Status upsert(const Message& m);
  Result<std::optional<Message>> get(const std::string& id);
  bool exists(const std::string& id);  // never fails
  // Rows inserted, changed or deleted through this store so far, as SQLite
  // counts them: the same number twice means nothing was written between
  // (a fill tells by it that its own last page is still the store's state).
  // Never fails.
  std::int64_t change_count();
  Status delete_message(const std::string& id);
  Status rename(const std::string& id, const std::string& new_id, const std::string& labels);
  // Gives a pending ("p:") row with this Message-ID header the new id.
  bool adopt_pending(const std::string& message_id_header, const std::string& new_id);
  Status delete_prefix(const std::string& prefix);
  Result<std::vector<std::pair<std::string, std::string>>> ids_with_prefix(const std::string& prefix);
  Result<std::vector<std::pair<std::string, int64_t>>> ids_with_label_dates(const std::string& label);
  std::vector<std::string> labels_of(const std::string& id);  // never fails
  // The label text of each of the ids that is stored, in one statement.
  Result<std::map<std::string, std::string>> stored_labels(const std::vector<std::string>& ids);
  Status set_labels(const std::string& id, const std::vector<std::string>& labels);
  Status modify_message_labels(const std::string& id, const std::vector<std::string>& add,
                               const std::vector<std::string>& remove);
  Status modify_thread_labels(const std::string& thread_id, const std::vector<std::string>& add,
                              const std::vector<std::string>& remove);
  std::optional<std::string> thread_of_message_id(const std::string& message_id_header);
  // Runs `fn` under one hold of the lock and inside one transaction, so that
  // the messages of a fetch are written with one commit and the full-text
  // index is fed once. When `fn` fails, the writes it made before the
  // failure are kept and its error is returned.
  Status write_batch(const std::function<Status(Batch&)>& fn);
  // Puts the next rows (in rowid order, at most `max_rows`, fewer when their
  // texts are long) into the substring index of the list's search text, in
  // one short transaction, and moves the index's cursor past them. True
  // while rows are left; also true, without doing anything, when a batch
  // of writes is waiting for the store (the step gives way to it). The
  // same step fills the contact list's address table, several times
  // `max_rows` rows at a time; true while either has rows left.
  Result<bool> index_substrings(int max_rows);
  // Empties the mail cache: messages and automatic project assignments.
  Status clear_messages();
  int64_t message_count();  // never fails
  Status set_snooze(const std::string& thread_id, std::optional<int64_t> until);
  Status set_category(const std::string& thread_id, const std::string& category);
  Status set_summary(const std::string& id, const std::string& summary);

  // --- paging marks --------------------------------------------------------
  // How far the older pages of a folder have been fetched from the server
  // without a gap, under the list folder that shows them ("inbox" also for
  // "unread"). The list of a folder with a mark (and no search text) shows
  // only its threads from `floor` on: a message stored for another reason
  // (a server search, an unread listing of any date) would otherwise make
  // the list pass over older mail not fetched yet. The fill of the folder
  // alone moves the mark down, or the synchronisation that starts it anew.
  Result<std::optional<PagingMark>> paging_mark(const std::string& folder);
  Status set_paging_mark(const std::string& folder, const PagingMark& mark);
  Status drop_paging_marks();
  // The internal_date of each of the ids that is stored.
  Result<std::map<std::string, int64_t>> dates_of(const std::vector<std::string>& ids);

  // --- thread list, folders and counts ------------------------------------
  // `q` already trimmed; `before` is the internal_date of the previous page's last row.
  // A page cut inside a run of threads of one date holds the whole run, so
  // that the next page, strictly older than `before`, misses none of them.
  // While the substring index is being filled (after an upgrade, during a
  // large first sync), a search looks through the rows it holds and the
  // newest kUnindexedWalk (by rowid) of those it does not hold yet.
  Result<std::vector<ListItem>> list(const std::string& folder, const std::string& q,
                                     int64_t limit, std::optional<int64_t> before);
  Result<std::vector<ListItem>> list_threads(const std::vector<std::string>& thread_ids);
  std::map<std::string, int64_t> folder_counts();  // never fails
  Result<std::vector<Message>> thread(const std::string& thread_id);  // oldest first
  Result<std::vector<std::string>> thread_ids(const std::string& thread_id);

  // --- full-text search and assistant queries -----------------------------
  Result<std::vector<Hit>> search_text(const std::vector<std::string>& words, int64_t limit);
  std::vector<Hit> hits_by_ids(const std::vector<std::string>& ids);  // never fails
  Result<std::vector<Hit>> project_hits(int64_t project_id, int64_t limit);
  Result<std::vector<AddressRow>> address_rows(int64_t limit);
  // The same rows handed to `fn` one by one as they are read, under the
  // store's lock (`fn` must not call the store).
  Status visit_address_rows(int64_t limit, const std::function<void(const AddressRowView&)>& fn);
  Result<std::vector<std::string>> active_threads(int64_t since, int64_t limit);
  int64_t newsletter_count(int64_t since);  // never fails
  bool have_written_to(const std::string& address);  // never fails
  // `folder` must be an id without a parameter (not label:, project:, cat:).
  Result<std::vector<Message>> recent(const std::string& folder, int64_t since, int64_t limit);
  Result<std::vector<Message>> unassigned_threads(int64_t limit);
  Result<std::vector<Message>> recent_for_projects(int64_t limit);
  Result<std::vector<Message>> uncategorized_inbox(int64_t limit);

  // Moves whenever the messages may have changed: rows of them this
  // store's own statements wrote, and the commits of other connections.
  struct ChangeMark {
    int64_t message_writes = 0;
    int64_t file_version = 0;
    bool operator==(const ChangeMark&) const = default;
  };
  ChangeMark change_mark();

  // SQLite's quick check of the whole file (every page read once): nothing,
  // or "DB klaida: duomenų failas sugadintas (...)" with the first faults
  // it found. A file of some size takes a while: run it where that pays
  // (after the program did not end as it should).
  Status quick_check();

  // How surely a commit survives a power loss: SQLite's synchronous level of
  // this connection (2 full: every commit reaches the disk before it returns).
  Result<int64_t> synchronous_level();

  // --- scheduled actions and AI usage ------------------------------------
  Result<int64_t> add_scheduled(const std::string& kind, int64_t run_at, const std::string& payload,
                                const std::string& label);
  Result<std::vector<Scheduled>> list_scheduled();  // by run_at ascending
  Status remove_scheduled(int64_t id);
  // Changes the item's kind only while it still has kind `from`, in one
  // statement; false when it had not (another run or a cancel came first).
  Result<bool> change_scheduled_kind(int64_t id, const std::string& from, const std::string& to);
  // A "failed" or "interrupted" item back to "send" at `run_at`; false when it
  // is neither.
  Result<bool> retry_scheduled(int64_t id, int64_t run_at);
  // The reason the item's last attempt failed (empty: none); a retry clears it.
  Status set_scheduled_error(int64_t id, const std::string& error);
  Status clear_scheduled();  // every scheduled item of this store
  Status add_usage(const UsageRec& rec);
  Result<UsageStats> usage_stats(int64_t since);

  // --- projects and thread summaries -------------------------------------
  Result<std::vector<Project>> projects();
  // Replaces the project list in one transaction; on failure nothing changes.
  Status save_projects(const std::vector<Project>& projects, bool reassign);
  std::optional<int64_t> thread_project(const std::string& thread_id);  // never fails
  Status set_thread_project(const std::string& thread_id, int64_t project_id, bool manual);
  std::optional<std::string> thread_summary(const std::string& thread_id,
                                            const std::string& newest_id);  // never fails
  Status set_thread_summary(const std::string& thread_id, const std::string& newest_id,
                            const std::string& summary);

  // --- invitation rows and reminders -------------------------------------
  Status save_invite(const InviteRow& row);
  std::optional<InviteRow> invite(const std::string& message_id);  // never fails
  std::optional<InviteRow> latest_invite_for_uid(const std::string& uid,
                                                 const std::string& message_id);  // never fails
  Status set_uid_status(const std::string& uid, const std::string& status,
                        const std::string& message_id);
  // Every row of a meeting's UID, the newest message first.
  std::vector<InviteRow> invites_for_uid(const std::string& uid);  // never fails
  // The status of the given rows in one statement; cancelled rows keep theirs.
  Status set_invite_status(const std::vector<std::string>& message_ids, const std::string& status);
  Result<std::vector<std::string>> invite_candidates(int64_t since, int64_t limit);
  Result<std::vector<InviteRow>> due_reminders(int64_t now, int64_t lead);
  // The rows of one meeting: a UID, and for one occurrence of a series its key.
  Status mark_reminded(const std::string& uid, const std::string& recurrence_id = "");

  // --- row readers --------------------------------------------------------
  // A row selected with kMessageColumns.
  static Result<Message> row_to_message(sqlite3_stmt* st);
  // A row of "m.id, m.thread_id, m.from_addr, m.to_addr, m.subject, m.internal_date, m.body_text".
  static Result<Hit> hit_row(sqlite3_stmt* st);
  // A row of the sixteen `invites` columns in table order.
  static Result<InviteRow> invite_row(sqlite3_stmt* st);

 private:
  Db(sqlite3* conn, std::unique_ptr<Checkpointer> checkpointer);

  // Helpers that expect the lock to be held.
  std::vector<std::string> labels_of_locked(const std::string& id);
  Status set_labels_locked(const std::string& id, const std::vector<std::string>& labels);
  Status modify_message_labels_locked(const std::string& id, const std::vector<std::string>& add,
                                      const std::vector<std::string>& remove);
  Result<std::optional<PagingMark>> paging_mark_locked(const std::string& folder);
  Result<std::vector<Message>> thread_locked(const std::string& thread_id);
  Result<std::vector<std::string>> thread_ids_locked(const std::string& thread_id);
  Result<std::vector<Message>> messages_query(const std::string& sql, int64_t a,
                                              std::optional<int64_t> b);
  // Every row with row_to_message; the first unreadable row is the error.
  static Result<std::vector<Message>> read_messages(Stmt& st);

  sqlite3* conn_;
  std::unique_ptr<BatchStatements> batch_statements_;  // finalized before the connection closes
  std::unique_ptr<Checkpointer> checkpointer_;         // none: the connection checkpoints itself
  std::mutex mu_;
  std::atomic<int> batches_waiting_{0};  // callers of write_batch not yet holding mu_
  std::atomic<int64_t> message_writes_{0};  // rows of messages written through conn_
};

}  // namespace db
