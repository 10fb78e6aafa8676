#pragma once
// What every kind of mailbox does on its server, behind one interface: the
// command layer asks mailbox_of() for the mailbox of the account it acts for
// and calls through it, never asking which kind it has. The store's own
// marks of an action (category, snooze) are the caller's, the same for every
// kind.
//
// One mailbox per account lives as long as the program, held by the
// application state (app/account_parts.h), and owns what outlasts one
// command: the kept IMAP session and its read-ahead, the address book cache,
// the Gmail pacer. Removing the account closes it. (The Gmail sync back-off
// is not a mailbox's: it holds back the sync of every mailbox, gmail/backoff.h.)
//
// Threads: one mailbox serves every thread acting for its account at once
// (the ordered command worker, the background loop, the invitation scan and
// the blocking workers they hand work to). It reads the store, the
// connection parameters and the token from the state on each call, on the
// calling thread, so a mailbox is called only where `AppState::account()`
// is its own account (as mailbox_of hands it out). Its operations take no
// lock of their own across network work; what it keeps locks itself: the
// kept session's mutex is held only to hand the session in or out, the
// contacts cache's through one read of the address rows (two reads of one
// book take turns), the pacer's is released while a request waits its turn.
// The registry's mutex is held only to find or make a mailbox, never with
// another lock of the state; a mailbox is closed after it is released.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/list_item.h"
#include "db/message.h"
#include "db/thread_action.h"
#include "gmail/client.h"
#include "mail/contacts.h"
#include "mail/send_input.h"
#include "db/sync_result.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

// Messages one fill of a folder's older pages asks for.
inline constexpr uint32_t kFillPage = 50;

// Who a message the caller builds whole is from: the address, and the
// header lines the server wants on it (a From with the user's name, or the
// Date and Message-ID an SMTP server does not add).
struct Sender {
  std::string email;
  std::vector<std::string> headers;
};

class Mailbox {
 public:
  Mailbox() = default;
  virtual ~Mailbox() = default;
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Ends what the mailbox keeps open (its kept session, logged out) and
  // drops its caches: its account has been removed. A call after it still
  // works but keeps nothing open.
  virtual void close() { contacts_.drop(); }

  // The address book kept between reads of this mailbox's store.
  ContactCache& contacts() { return contacts_; }

  // Brings the store up to date with the server and tells what arrived.
  // `now_secs` is the clock the caller read, from which a hold-back after a
  // refused request counts.
  virtual Result<db::SyncResult> sync(int64_t now_secs) = 0;

  // The next older page of a list folder below `before` (the newest page
  // without it, where the server pages by date); gives how many messages
  // came into the list, 0 for a folder the server has no pages of.
  virtual Result<uint64_t> fill(const std::string& folder, std::optional<int64_t> before) = 0;

  // The user's own labels; none where the server has folders only.
  virtual Result<std::vector<gmail::Label>> labels() = 0;

  // The thread as the store holds it after whatever refresh the server
  // offers, marked read on the server and in the store when `mark_read`.
  virtual Result<std::vector<db::Message>> open_thread(const std::string& thread_id, bool mark_read) = 0;

  // The action on the server and its mirror in the store's labels.
  virtual Status thread_action(const std::string& thread_id, db::ThreadAction action) = 0;

  // The threads the server finds for `query`, their messages stored first.
  virtual Result<std::vector<std::string>> search_threads(const std::string& query) = 0;

  // The bytes of one attachment of a stored message.
  virtual Result<std::string> attachment(const std::string& message_id, const std::string& attachment_id) = 0;

  // Sends the built message, then deletes the draft it replaces; `accepted`
  // (when set) is called once the server has taken it. The value is a
  // notice for the user about a sent message whose Sent copy could not be
  // filed, empty otherwise.
  virtual Result<std::string> send(const SendInput& input, const std::function<void()>& accepted) = 0;
  // Saves the message as a draft in place of `input.draft_id`; gives its id.
  virtual Result<std::string> save_draft(const SendInput& input) = 0;
  // Files the Sent copy of a message sent later (its stored payload), where
  // the server does not file its own.
  virtual Status file_sent_copy(const std::string& payload) = 0;
  // Whether the server shows a sent message with this Message-ID: in the
  // Sent folder (IMAP), or anywhere in the mailbox (Gmail).
  virtual Result<bool> has_sent(const std::string& message_id) = 0;

  // The sender of a message the caller builds whole (a calendar reply).
  virtual Result<Sender> sender() = 0;
  // Sends such a message to `to`, in the thread `thread_id` where the server
  // keeps threads.
  virtual Status send_built(std::string message, const std::string& to, const std::string& thread_id) = 0;

  // The draft id of a stored message; none when it is no draft.
  virtual Result<std::optional<std::string>> draft_id(const std::string& message_id) = 0;
  // Deletes the draft of that id from the server (and from the store where
  // the draft is a stored message).
  virtual Status delete_draft(const std::string& draft_id) = 0;
  // Deletes the draft whose message is `message_id` from the server; the
  // store's row is the caller's.
  virtual Status discard_draft(const std::string& message_id) = 0;
  // Deletes every draft of the thread from the server; `stored` are the
  // thread's stored draft messages. Gives the parts of the summary.
  virtual Result<std::vector<std::string>> discard_thread_drafts(const std::string& thread_id,
                                                                 const std::vector<std::string>& stored) = 0;

  // A snoozed thread leaves the inbox as an archived one does, and comes
  // back to it unread when its time is up.
  virtual Status leave_inbox(const std::string& thread_id) = 0;
  virtual Status return_unread(const std::string& thread_id) = 0;

  // The ids of at most `max` messages the server's own search finds for
  // `query` (Gmail's search words), newest first; no value where the server
  // has no such search (IMAP), and the caller goes without.
  virtual Result<std::optional<std::vector<std::string>>> find_ids(const std::string& query, uint32_t max) = 0;
  // Brings the messages of ids find_ids gave into the store (again when
  // `force`, else only those not stored); nothing where it gives none.
  virtual Status fetch_ids(const std::vector<std::string>& ids, bool force) = 0;
  // Brings the newest `max` sent messages into the store before they are
  // read from it; nothing where the Sent folder fills by its own pages
  // (IMAP).
  virtual Status fetch_sent(uint32_t max) = 0;

 private:
  ContactCache contacts_;
};

// The mailbox of the account acted for (`AppState::account()`: the one shown,
// or the one a background job acts for): the same object for the account's
// whole life, made on first use.
std::shared_ptr<Mailbox> mailbox_of(app::AppState& state);

}  // namespace mail
