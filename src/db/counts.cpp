// The folder counts, kept up to date by triggers in the transaction of
// every write that changes a message or a thread's project, so that
// reading them is one small table instead of a walk over every unread
// message.
//
// thread_counts holds, per thread and key, how many of the thread's
// messages meet the key's condition (only rows above 0 are kept);
// folder_totals holds, per key, how many threads have such a row. The key
// "unread_live" (unread, not in trash) only feeds the project counts, which
// are kept per project from it and from thread_project.
#include "db/counts.h"

#include <sqlite3.h>

#include <set>

#include "db/db.h"
#include "db/stmt.h"
#include "util/fmt.h"

namespace db {

namespace {

// The condition of each fixed key over a message row whose columns are
// written "$column".
struct Key {
  const char* key;
  const char* condition;
};
constexpr Key kKeys[] = {
    {"inbox", "$is_unread = 1 AND instr(',' || $labels || ',', ',INBOX,') > 0 AND $snooze_until = 0"},
    {"starred", "$is_unread = 1 AND instr(',' || $labels || ',', ',STARRED,') > 0"},
    {"drafts", "instr(',' || $labels || ',', ',DRAFT,') > 0 AND instr(',' || $labels || ',', ',TRASH,') = 0"},
    {"snoozed", "$snooze_until > 0"},
    {"unread_live", "$is_unread = 1 AND instr(',' || $labels || ',', ',TRASH,') = 0"},
};

// A row that meets none of these counts under no key at all.
constexpr const char* kCounted =
    "($is_unread = 1 OR $snooze_until > 0 OR instr(',' || $labels || ',', ',DRAFT,') > 0)";

// The row's label items as a JSON array: json_quote escapes every quote,
// backslash and control character, none of which holds a comma, so the
// commas split exactly where the label text does.
constexpr const char* kLabelItems = "json_each('[' || replace(json_quote($labels), ',', '\",\"') || ']')";
// A user label's key, for an unread row.
constexpr const char* kLabelKey = "'label:' || value";
constexpr const char* kLabelCondition = "$is_unread = 1 AND substr(value, 1, 6) = 'Label_'";

// `text` with each "$" replaced by the row's prefix ("new.", "old.", "m.").
std::string on_row(const std::string& text, const std::string& row) {
  std::string out;
  for (char c : text) {
    if (c == '$') out += row;
    else out += c;
  }
  return out;
}

// The keys one message row (`row` is "new." or "old.") counts under, a
// label as often as the row names it. Adding and taking away count alike,
// so n is above 0 exactly while some message of the thread has the key.
// No DISTINCT and no IN list: either would make the statement build a
// temporary table for every message written.
std::string keys_of(const std::string& row) {
  std::string out;
  for (const auto& k : kKeys) {
    if (!out.empty()) out += " UNION ALL ";
    out += util::fmt("SELECT '{}' AS k WHERE {}", k.key, on_row(k.condition, row));
  }
  out += util::fmt(" UNION ALL SELECT {} FROM {} WHERE {}", kLabelKey, on_row(kLabelItems, row),
                   on_row(kLabelCondition, row));
  return out;
}

std::string add_row(const std::string& row) {
  return util::fmt(
      "INSERT INTO thread_counts (thread_id, key, n) SELECT {}thread_id, k, 1 FROM ({}) WHERE true "
      "ON CONFLICT (thread_id, key) DO UPDATE SET n = n + 1;",
      row, keys_of(row));
}

std::string remove_row(const std::string& row) {
  return util::fmt(
      "UPDATE thread_counts SET n = n - (SELECT COUNT(*) FROM ({}) WHERE k = thread_counts.key) "
      "WHERE thread_id = {}thread_id;"
      "DELETE FROM thread_counts WHERE thread_id = {}thread_id AND n <= 0;",
      keys_of(row), row, row);
}

// A project's count for a thread that has (or gets) an unread live message.
constexpr const char* kProjectOf =
    "typeof(tp.project_id) = 'integer' AND tp.project_id > 0";

std::string project_up(const char* thread, const char* where) {
  return util::fmt(
      "INSERT INTO folder_totals (key, threads) SELECT 'project:' || tp.project_id, 1 FROM "
      "thread_project tp WHERE tp.thread_id = {} AND {} AND {} "
      "ON CONFLICT (key) DO UPDATE SET threads = threads + 1;",
      thread, kProjectOf, where);
}

// thread_project holds one row per thread, so its project is one value.
std::string project_down(const char* thread, const char* where) {
  return util::fmt(
      "UPDATE folder_totals SET threads = threads - 1 WHERE {} AND key = (SELECT 'project:' || "
      "tp.project_id FROM thread_project tp WHERE tp.thread_id = {} AND {});"
      "DELETE FROM folder_totals WHERE threads <= 0 AND key LIKE 'project:%';",
      where, thread, kProjectOf);
}

constexpr const char* kTables = R"sql(
CREATE TABLE thread_counts (
  thread_id TEXT NOT NULL,
  key TEXT NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY (thread_id, key)
) WITHOUT ROWID;
CREATE TABLE folder_totals (
  key TEXT PRIMARY KEY,
  threads INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

// Counts the messages already stored, then the threads of each key.
std::string fill() {
  std::string out;
  for (const auto& k : kKeys) {
    out += util::fmt(
        "INSERT INTO thread_counts (thread_id, key, n) SELECT m.thread_id, '{}', COUNT(*) FROM "
        "messages m WHERE {} GROUP BY m.thread_id;",
        k.key, on_row(k.condition, "m."));
  }
  out += util::fmt(
      "INSERT INTO thread_counts (thread_id, key, n) SELECT m.thread_id, {}, COUNT(*) "
      "FROM messages m, {} WHERE {} GROUP BY 1, 2;",
      kLabelKey, on_row(kLabelItems, "m."), on_row(kLabelCondition, "m."));
  out += "INSERT INTO folder_totals (key, threads) SELECT key, COUNT(*) FROM thread_counts "
         "WHERE key != 'unread_live' GROUP BY key;";
  out += util::fmt(
      "INSERT INTO folder_totals (key, threads) SELECT 'project:' || tp.project_id, COUNT(*) FROM "
      "thread_project tp JOIN thread_counts c ON c.thread_id = tp.thread_id AND c.key = 'unread_live' "
      "WHERE {} GROUP BY tp.project_id;",
      kProjectOf);
  return out;
}

std::string triggers() {
  const char* live_new = "EXISTS (SELECT 1 FROM thread_counts c WHERE c.thread_id = new.thread_id AND c.key = 'unread_live')";
  const char* live_old = "EXISTS (SELECT 1 FROM thread_counts c WHERE c.thread_id = old.thread_id AND c.key = 'unread_live')";
  std::string out;
  // Most messages (read, not drafts, not snoozed) count under no key: the
  // triggers pass them over without a statement.
  auto counted = [](const std::string& row) { return on_row(kCounted, row); };
  const char* changed =
      "(old.thread_id IS NOT new.thread_id OR old.labels IS NOT new.labels OR "
      "old.is_unread IS NOT new.is_unread OR old.snooze_until IS NOT new.snooze_until)";
  const char* columns = "thread_id, labels, is_unread, snooze_until";
  out += util::fmt("CREATE TRIGGER msg_counts_ai AFTER INSERT ON messages WHEN {} BEGIN {} END;",
                   counted("new."), add_row("new."));
  out += util::fmt("CREATE TRIGGER msg_counts_ad AFTER DELETE ON messages WHEN {} BEGIN {} END;",
                   counted("old."), remove_row("old."));
  // An update takes the old row's keys away and gives the new row's; the two
  // commute, so the order the triggers fire in does not matter.
  out += util::fmt("CREATE TRIGGER msg_counts_au_old AFTER UPDATE OF {} ON messages WHEN {} AND {} BEGIN {} END;",
                   columns, changed, counted("old."), remove_row("old."));
  out += util::fmt("CREATE TRIGGER msg_counts_au_new AFTER UPDATE OF {} ON messages WHEN {} AND {} BEGIN {} END;",
                   columns, changed, counted("new."), add_row("new."));
  out += "CREATE TRIGGER counts_key_ai AFTER INSERT ON thread_counts BEGIN "
         "INSERT INTO folder_totals (key, threads) SELECT new.key, 1 WHERE new.key != 'unread_live' "
         "ON CONFLICT (key) DO UPDATE SET threads = threads + 1;" +
         project_up("new.thread_id", "new.key = 'unread_live'") + " END;";
  out += "CREATE TRIGGER counts_key_ad AFTER DELETE ON thread_counts BEGIN "
         "UPDATE folder_totals SET threads = threads - 1 WHERE key = old.key AND old.key != 'unread_live';"
         "DELETE FROM folder_totals WHERE key = old.key AND threads <= 0;" +
         project_down("old.thread_id", "old.key = 'unread_live'") + " END;";
  // A thread joins, leaves or changes its project: the project's count
  // follows when the thread has an unread live message.
  const std::string up_new = util::fmt(
      "INSERT INTO folder_totals (key, threads) SELECT 'project:' || new.project_id, 1 WHERE "
      "typeof(new.project_id) = 'integer' AND new.project_id > 0 AND {} "
      "ON CONFLICT (key) DO UPDATE SET threads = threads + 1;",
      live_new);
  const std::string down_old = util::fmt(
      "UPDATE folder_totals SET threads = threads - 1 WHERE key = 'project:' || old.project_id AND "
      "typeof(old.project_id) = 'integer' AND old.project_id > 0 AND {};"
      "DELETE FROM folder_totals WHERE key = 'project:' || old.project_id AND threads <= 0;",
      live_old);
  out += "CREATE TRIGGER counts_tp_ai AFTER INSERT ON thread_project BEGIN " + up_new + " END;";
  out += "CREATE TRIGGER counts_tp_ad AFTER DELETE ON thread_project BEGIN " + down_old + " END;";
  out += "CREATE TRIGGER counts_tp_au AFTER UPDATE OF thread_id, project_id ON thread_project BEGIN " +
         down_old + up_new + " END;";
  return out;
}

}  // namespace

Status ensure_counts(sqlite3* conn) {
  TB_ASSIGN(Stmt probe, Stmt::prepare(conn, "SELECT 1 FROM sqlite_master WHERE name = 'thread_counts'"));
  TB_ASSIGN(bool has, probe.step());
  if (has) return ok();
  return exec_batch(conn, (std::string(kTables) + fill() + triggers()).c_str());
}

std::map<std::string, int64_t> Db::folder_counts() {
  std::lock_guard lock(mu_);
  std::map<std::string, int64_t> out;
  for (const char* key : {"inbox", "starred", "drafts", "snoozed"}) out[key] = 0;
  if (auto st = Stmt::prepare(conn_, "SELECT key, threads FROM folder_totals"); st.ok()) {
    for (;;) {
      auto row = st->step();
      if (!row.ok() || !*row) break;
      auto key = col_text(st->raw(), 0);
      auto n = col_i64(st->raw(), 1);
      if (key.ok() && n.ok() && *n > 0) out[*key] = *n;
    }
  }
  out["unread"] = out["inbox"];
  // Every send not yet gone, a failed one too: it waits for the user.
  auto st = Stmt::prepare(conn_,
                          "SELECT COUNT(*) FROM scheduled WHERE kind IN ('send', 'sending', 'accepted', 'failed', 'interrupted')");
  int64_t scheduled = 0;
  if (st.ok()) {
    auto row = st->step();
    if (row.ok() && *row) scheduled = col_i64(st->raw(), 0).value_or(0);
  }
  out["scheduled"] = scheduled;
  return out;
}

}  // namespace db
