/*
 * Carries out the mailbox operations for an IMAP account by pairing the stored mail with calls
 * into imap_acc. An operation that needs the server first takes the connection from the state and
 * returns its error if there is none; it then passes on the one kept session, that connection and
 * usually the current store. Opening a thread is the exception: it reads the store first and
 * treats the server as optional. Drafts are recognised by the role inside their message id, so no
 * server lookup is needed to find one.
 */
#include "mail/imap_mailbox.h"

#include <algorithm>

#include "app/app_state.h"
#include "imap_acc/actions.h"
#include "imap_acc/drafts.h"
#include "imap_acc/headers.h"
#include "imap_acc/ids.h"
#include "imap_acc/kept_session.h"
#include "imap_acc/paging.h"
#include "imap_acc/search.h"
#include "imap_acc/sent_copy.h"
#include "imap_acc/session.h"
#include "imap_acc/sync.h"
#include "mail/attachments.h"
#include "mail/build_message.h"
#include "mime/message_id.h"
#include "mime/text_html.h"

namespace mail {

namespace {

// Earlier versions stored an HTML rendering beside every plain-text IMAP
// body; the reader is given the text alone, as for a mail fetched now.
std::vector<db::Message> without_generated_html(std::vector<db::Message> list) {
  // Works on the list taken by value, so only what the reader gets loses its HTML; the stored rows
  // keep theirs.
  for (auto& m : list)
    if (mime::is_generated_html(m.body_text, m.body_html)) m.body_html.clear();
  return list;
}

class ImapMailbox final : public Mailbox {
 public:
  explicit ImapMailbox(app::AppState& state) : state_(state) {}

  // The kept session is closed before the base class does its own closing.
  void close() override {
    kept_.close();
    Mailbox::close();
  }

  Result<db::SyncResult> sync(int64_t) override {
    TB_ASSIGN(auto conn, state_.imap());
    return imap_acc::sync(kept_, conn, store());
  }

  // A folder's pages continue below its paging mark, whatever `before` says.
  Result<uint64_t> fill(const std::string& folder, std::optional<int64_t>) override {
    TB_ASSIGN(auto conn, state_.imap());
    auto role = imap_acc::fill_role(folder);
    // A folder without a role to fill counts as zero messages fetched, not as an error.
    if (!role) return uint64_t{0};
    return imap_acc::fill_folder(kept_, conn, store(), *role, kFillPage);
  }

  Result<std::vector<gmail::Label>> labels() override { return std::vector<gmail::Label>{}; }

  Result<std::vector<db::Message>> open_thread(const std::string& thread_id, bool mark_read) override {
    TB_ASSIGN(auto stored, store()->thread(thread_id));
    // The server is contacted only when the caller wants the thread marked read and some message
    // is still unread; otherwise the rows just read are returned.
    const bool unread = std::any_of(stored.begin(), stored.end(), [](const db::Message& m) { return m.is_unread; });
    if (!mark_read || !unread) return without_generated_html(std::move(stored));
    // Offline the thread opens as stored; it is marked read another time.
    auto conn = state_.imap();
    // The result is dropped so that a failure on the server still lets the thread open.
    if (conn.ok()) (void)imap_acc::action(kept_, conn.value(), store(), thread_id, db::ThreadAction::Read, false);
    // Read again, since `stored` was taken before the action and may show labels it has changed.
    TB_ASSIGN(auto read, store()->thread(thread_id));
    return without_generated_html(std::move(read));
  }

  Status thread_action(const std::string& thread_id, db::ThreadAction action) override {
    TB_ASSIGN(auto conn, state_.imap());
    return imap_acc::action(kept_, conn, store(), thread_id, action, false);
  }

  Result<std::vector<std::string>> search_threads(const std::string& query) override {
    TB_ASSIGN(auto conn, state_.imap());
    return imap_acc::search(kept_, conn, store(), query);
  }

  Result<std::string> attachment(const std::string& message_id, const std::string& attachment_id) override {
    TB_ASSIGN(auto conn, state_.imap());
    return imap_acc::attachment(kept_, conn, store(), message_id, attachment_id);
  }

  Result<std::string> send(const SendInput& input, const std::function<void()>& accepted) override {
    TB_ASSIGN(auto conn, state_.imap());
    auto headers = imap_acc::headers_for(conn);
    TB_ASSIGN(auto message, build_message(state_, input, headers, true, stored_attachment_fetcher(state_)));
    // An error returns here, before the draft is touched, so an unsent message keeps its draft.
    // Once sent, a failed draft removal is ignored: reporting it would make a delivered message
    // look unsent.
    TB_ASSIGN(auto notice, imap_acc::send(kept_, conn, store(), std::move(message), input.to, input.cc, accepted));
    if (input.draft_id) (void)delete_draft(*input.draft_id);  // the send has succeeded
    return notice;
  }

  Result<std::string> save_draft(const SendInput& input) override {
    TB_ASSIGN(auto conn, state_.imap());
    // Each save makes a new id, which serves both as the message's header and as the id given to
    // imap_acc::save_draft; `input.draft_id` names the draft saved before, if any.
    const std::string id = mime::new_message_id(conn.email);
    auto headers = imap_acc::headers_for(conn);
    // The account's headers may already hold a Message-ID; it has to go before the new one is
    // added, or the draft would carry two. The test matches only at the start of the header, and
    // by case: "Message-ID: x" goes, "Subject: Message-ID: x" stays.
    std::erase_if(headers, [](const std::string& h) { return h.rfind("Message-ID:", 0) == 0; });
    headers.push_back("Message-ID: " + id);
    TB_ASSIGN(auto message, build_message(state_, input, headers, false, stored_attachment_fetcher(state_)));
    return imap_acc::save_draft(kept_, conn, store(), std::move(message), id, input.draft_id);
  }

  Status file_sent_copy(const std::string& payload) override {
    // The message is built anew from the saved text, under the id found in it, or an empty id when
    // it has none.
    TB_ASSIGN(auto input, send_input_from_text(payload));
    TB_ASSIGN(auto conn, state_.imap());
    TB_ASSIGN(auto message, build_message(state_, input, imap_acc::headers_for(conn), true, stored_attachment_fetcher(state_)));
    const std::string id = input.message_id.value_or("");
    auto store = this->store();
    // The lambda captures locals by reference, so it must be finished when `blocking` returns.
    // `store` is fetched beforehand, which keeps the whole run on one store.
    return imap_acc::blocking([&]() -> Status { return imap_acc::file_sent_copy(kept_, conn, store, message, id); });
  }

  Result<bool> has_sent(const std::string& message_id) override {
    TB_ASSIGN(auto conn, state_.imap());
    auto store = this->store();
    return imap_acc::blocking([&]() -> Result<bool> { return imap_acc::sent_holds(kept_, conn, store, message_id); });
  }

  Result<Sender> sender() override {
    TB_ASSIGN(auto conn, state_.imap());
    return Sender{conn.email, imap_acc::headers_for(conn)};
  }

  Status send_built(std::string message, const std::string& to, const std::string&) override {
    TB_ASSIGN(auto conn, state_.imap());
    // The whole of `to` is passed with an empty cc, the thread id is not used, and the notice that
    // `send` hands back to its caller is dropped here.
    TB_TRY(imap_acc::send(kept_, conn, store(), std::move(message), to, ""));
    return ok();
  }

  // An IMAP draft is its own message: the stored copy in Drafts.
  Result<std::optional<std::string>> draft_id(const std::string& message_id) override {
    auto parsed = imap_acc::parse_id(message_id);
    // An id that does not parse, or that belongs to another role, gives an empty optional: the
    // message is no draft, which is not a failure.
    if (parsed && parsed->role == "drafts") return std::optional<std::string>(message_id);
    return std::optional<std::string>{};
  }

  Status delete_draft(const std::string& id) override {
    auto parsed = imap_acc::parse_id(id);
    // Checked before the connection is asked for, so such an id succeeds offline as well and no
    // ordinary message can be deleted through this method.
    if (!parsed || parsed->role != "drafts") return ok();  // only a copy in Drafts is a draft
    TB_ASSIGN(auto conn, state_.imap());
    // Server first: if it fails, the row stays in the store and the draft can still be seen and
    // deleted again.
    TB_TRY(imap_acc::delete_message(kept_, conn, store(), id));
    return store()->delete_message(id);
  }

  Status discard_draft(const std::string& message_id) override {
    TB_ASSIGN(auto conn, state_.imap());
    // Unlike delete_draft, this does not remove the store's row itself; mail::discard_draft does
    // so once this succeeds.
    return imap_acc::delete_message(kept_, conn, store(), message_id);
  }

  Result<std::vector<std::string>> discard_thread_drafts(const std::string&,
                                                         const std::vector<std::string>& stored) override {
    TB_ASSIGN(auto conn, state_.imap());
    // Stops at the first failure; copies deleted before it stay deleted. The empty list returned
    // means that two stored drafts are summed up by the caller as just "vietinių: 2".
    for (const auto& id : stored) TB_TRY(imap_acc::delete_message(kept_, conn, store(), id));
    return std::vector<std::string>{};
  }

  Status leave_inbox(const std::string& thread_id) override {
    TB_ASSIGN(auto conn, state_.imap());
    return imap_acc::action(kept_, conn, store(), thread_id, db::ThreadAction::Archive, false);
  }
  Status return_unread(const std::string& thread_id) override {
    TB_ASSIGN(auto conn, state_.imap());
    // The same action as Inbox in thread_action, but with the last flag true, where the other
    // calls here pass false.
    return imap_acc::action(kept_, conn, store(), thread_id, db::ThreadAction::Inbox, true);
  }

  // The server's SEARCH speaks other words; the store's own search covers it.
  Result<std::optional<std::vector<std::string>>> find_ids(const std::string&, uint32_t) override {
    // An empty optional, not an empty list, which would read as a search that found nothing.
    return std::optional<std::vector<std::string>>{};
  }
  Status fetch_ids(const std::vector<std::string>&, bool) override { return ok(); }
  Status fetch_sent(uint32_t) override { return ok(); }

 private:
  db::DbPtr store() const { return state_.db(); }

  // Held by reference, so the state must outlive the mailbox.
  app::AppState& state_;
  // Shared by the server operations above, and released in close().
  imap_acc::KeptSession kept_;
};

}  // namespace

std::shared_ptr<Mailbox> imap_mailbox(app::AppState& state) { return std::make_shared<ImapMailbox>(state); }

}  // namespace mail
