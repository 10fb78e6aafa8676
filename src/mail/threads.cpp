#include "mail/threads.h"

#include <algorithm>
#include <set>

#include "app/app_state.h"
#include "imap_acc/actions.h"
#include "mail/gmail_box.h"
#include "mime/text_html.h"
#include "sync/gmail_ops.h"
#include "util/fmt.h"

namespace mail {

namespace {

bool any_unread(const std::vector<db::Message>& list) {
  return std::any_of(list.begin(), list.end(), [](const db::Message& m) { return m.is_unread; });
}

Status imap_action(const imap_acc::Conn& conn, const db::DbPtr& store, const std::string& thread_id,
                   const std::string& word) {
  return imap_acc::action(conn, store, thread_id, word, false);
}

// Earlier versions stored an HTML rendering beside every plain-text IMAP
// body; the reader is given the text alone, as for a mail fetched now.
std::vector<db::Message> without_generated_html(std::vector<db::Message> list) {
  for (auto& m : list)
    if (mime::is_generated_html(m.body_text, m.body_html)) m.body_html.clear();
  return list;
}

Result<std::vector<db::Message>> open_imap(app::AppState& state, const db::DbPtr& store,
                                           const std::string& thread_id, bool mark_read) {
  TB_ASSIGN(auto stored, store->thread(thread_id));
  if (!mark_read || !any_unread(stored)) return without_generated_html(std::move(stored));
  auto conn = state.imap();
  if (conn.ok()) (void)imap_action(conn.value(), store, thread_id, "read");
  TB_ASSIGN(auto read, store->thread(thread_id));
  return without_generated_html(std::move(read));
}

Result<std::vector<db::Message>> open_gmail(app::AppState& state, const db::DbPtr& store,
                                            const std::string& thread_id, bool mark_read) {
  auto api = gmail_api(state);
  if (!api.ok()) return store->thread(thread_id);
  auto fetched = gmail::get_thread(api.value(), thread_id);
  if (!fetched.ok()) return store->thread(thread_id);
  const auto& messages = fetched.value();
  for (const auto& m : messages) TB_TRY(store->upsert(m));
  if (!messages.empty()) {
    std::set<std::string> kept;
    for (const auto& m : messages) kept.insert(m.id);
    TB_ASSIGN(auto ids, store->thread_ids(thread_id));
    for (const auto& id : ids)
      if (!kept.count(id)) TB_TRY(store->delete_message(id));
  }
  if (mark_read && any_unread(messages)) {
    if (gmail::modify_thread(api.value(), thread_id, {}, {"UNREAD"}).ok())
      TB_TRY(store->modify_thread_labels(thread_id, {}, {"UNREAD"}));
  }
  return store->thread(thread_id);
}

Status imap_thread_action(app::AppState& state, const db::DbPtr& store, const std::string& thread_id,
                          const std::string& word) {
  TB_ASSIGN(auto conn, state.imap());
  if (word == "done") {
    TB_TRY(imap_action(conn, store, thread_id, "read"));
    TB_ASSIGN(auto again, state.imap());
    TB_TRY(imap_action(again, store, thread_id, "archive"));
    TB_TRY(store->set_category(thread_id, "info"));
    return store->set_snooze(thread_id, std::nullopt);
  }
  TB_TRY(imap_action(conn, store, thread_id, word));
  if (word == "inbox") return store->set_snooze(thread_id, std::nullopt);
  return ok();
}

Status gmail_thread_action(app::AppState& state, const db::DbPtr& store, const std::string& thread_id,
                           const std::string& word) {
  TB_ASSIGN(auto api, gmail_api(state));
  using L = std::vector<std::string>;
  if (word == "done") {
    TB_TRY(gmail::modify_thread(api, thread_id, {}, L{"INBOX", "UNREAD"}));
    TB_TRY(store->modify_thread_labels(thread_id, {}, L{"INBOX", "UNREAD"}));
    TB_TRY(store->set_category(thread_id, "info"));
    return store->set_snooze(thread_id, std::nullopt);
  }
  TB_ASSIGN(auto ids, store->thread_ids(thread_id));
  const std::string newest = ids.empty() ? std::string() : ids.back();

  // Thread-wide label changes: the server call and the store change carry the same lists.
  auto on_thread = [&](const L& add, const L& remove) -> Status {
    TB_TRY(gmail::modify_thread(api, thread_id, add, remove));
    return store->modify_thread_labels(thread_id, add, remove);
  };
  auto on_newest = [&](const L& add) -> Status {
    TB_TRY(gmail::modify_message(api, newest, add, {}));
    return store->modify_message_labels(newest, add, {});
  };
  if (word == "read") return on_thread({}, {"UNREAD"});
  if (word == "unread") return on_newest({"UNREAD"});
  if (word == "star") return on_newest({"STARRED"});
  if (word == "unstar") return on_thread({}, {"STARRED"});
  if (word == "archive") return on_thread({}, {"INBOX"});
  if (word == "inbox") {
    TB_TRY(on_thread({"INBOX"}, {}));
    return store->set_snooze(thread_id, std::nullopt);
  }
  if (word == "trash") {
    TB_TRY(gmail::trash_thread(api, thread_id, true));
    return store->modify_thread_labels(thread_id, {"TRASH"}, {"INBOX"});
  }
  if (word == "untrash") {
    TB_TRY(gmail::trash_thread(api, thread_id, false));
    auto refreshed = mailsync::refresh_labels(*store, api, ids);
    if (!refreshed.ok()) return refreshed.take_err();
    return ok();
  }
  return err(util::fmt("Nežinomas veiksmas: {}", word));
}

}  // namespace

Result<std::vector<db::Message>> open_thread(app::AppState& state, const std::string& thread_id, bool mark_read) {
  db::DbPtr store = state.db();
  if (state.is_imap()) return open_imap(state, store, thread_id, mark_read);
  return open_gmail(state, store, thread_id, mark_read);
}

Status thread_action(app::AppState& state, const std::string& thread_id, const std::string& word) {
  db::DbPtr store = state.db();
  if (state.is_imap()) return imap_thread_action(state, store, thread_id, word);
  return gmail_thread_action(state, store, thread_id, word);
}

}  // namespace mail
