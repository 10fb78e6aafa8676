#include "mail/gmail_mailbox.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "app/app_state.h"
#include "gmail/backoff.h"
#include "gmail/bulk.h"
#include "gmail/client.h"
#include "gmail/fill.h"
#include "gmail/sync_ops.h"
#include "mail/attachments.h"
#include "mail/build_message.h"
#include "mail/drafts.h"
#include "mail/folders.h"
#include "mail/search.h"
#include "mime/addresses.h"
#include "mime/base64.h"
#include "util/fmt.h"
#include "util/text.h"

namespace mail {

namespace {

using Labels = std::vector<std::string>;

// How an action reaches Gmail: label changes on the whole thread or on its
// newest message, or Gmail's own trash and untrash.
enum class Via { Thread, Newest, Trash, Untrash };

struct GmailAction {
  db::ThreadAction action;
  Via via;
  Labels add, remove;  // for Trash: the store's change
};

const GmailAction kGmailActions[] = {
    {db::ThreadAction::Read, Via::Thread, {}, {"UNREAD"}},
    {db::ThreadAction::Unread, Via::Newest, {"UNREAD"}, {}},
    {db::ThreadAction::Star, Via::Newest, {"STARRED"}, {}},
    {db::ThreadAction::Unstar, Via::Thread, {}, {"STARRED"}},
    {db::ThreadAction::Archive, Via::Thread, {}, {"INBOX"}},
    {db::ThreadAction::Inbox, Via::Thread, {"INBOX"}, {}},
    {db::ThreadAction::Done, Via::Thread, {}, {"INBOX", "UNREAD"}},
    {db::ThreadAction::Trash, Via::Trash, {"TRASH"}, {"INBOX"}},
    {db::ThreadAction::Untrash, Via::Untrash, {}, {}},
};

class GmailMailbox final : public Mailbox {
 public:
  explicit GmailMailbox(app::AppState& state) : state_(state), pacer_(gmail::account_pacer()) {}

  // A failure is told to the state (a 401 drops the cached token) and, when
  // Gmail refused the rate, holds every mailbox's sync back for a while.
  Result<db::SyncResult> sync(int64_t now_secs) override {
    TB_ASSIGN(auto api, api());
    auto r = gmail::sync_gmail(*store(), api, state_.setting("account_email"));
    if (!r.ok()) {
      state_.on_gmail_err(r.take_err());
      gmail::backoff_after_failure(r.error(), now_secs);
      return r.take_err();
    }
    gmail::backoff_after_success();
    return r;
  }

  Result<uint64_t> fill(const std::string& folder, std::optional<int64_t> before) override {
    TB_ASSIGN(auto api, api());
    return gmail::fill_folder(*store(), api, folder, before, kFillPage);
  }

  // Gmail's answer, kept in "labels_cache"; the cached list whenever Gmail
  // cannot be asked.
  Result<std::vector<gmail::Label>> labels() override {
    auto cached = [&] { return labels_from_cache(state_.setting("labels_cache")); };
    auto api = this->api();
    if (!api.ok()) return cached();
    auto fresh = gmail::user_labels(api.value());
    if (!fresh.ok()) return cached();
    TB_TRY(state_.set("labels_cache", labels_to_cache(fresh.value())));
    return fresh.value();
  }

  Result<std::vector<db::Message>> open_thread(const std::string& thread_id, bool mark_read) override {
    // Offline, or when Gmail does not answer, the thread opens as stored.
    auto api = this->api();
    if (!api.ok()) return store()->thread(thread_id);
    auto fetched = gmail::get_thread(api.value(), thread_id);
    if (!fetched.ok()) return store()->thread(thread_id);
    const auto& messages = fetched.value();
    for (const auto& m : messages) TB_TRY(store()->upsert(m));
    if (!messages.empty()) {
      std::set<std::string> kept;
      for (const auto& m : messages) kept.insert(m.id);
      TB_ASSIGN(auto ids, store()->thread_ids(thread_id));
      for (const auto& id : ids)
        if (!kept.count(id)) TB_TRY(store()->delete_message(id));
    }
    const bool unread = std::any_of(messages.begin(), messages.end(), [](const db::Message& m) { return m.is_unread; });
    if (mark_read && unread) {
      if (gmail::modify_thread(api.value(), thread_id, {}, {"UNREAD"}).ok())
        TB_TRY(store()->modify_thread_labels(thread_id, {}, {"UNREAD"}));
    }
    return store()->thread(thread_id);
  }

  Status thread_action(const std::string& thread_id, db::ThreadAction action) override {
    TB_ASSIGN(auto api, api());
    const auto way = std::find_if(std::begin(kGmailActions), std::end(kGmailActions),
                                  [action](const GmailAction& g) { return g.action == action; });
    if (way == std::end(kGmailActions)) return err(util::fmt("Nežinomas veiksmas: {}", db::action_word(action)));
    switch (way->via) {
      case Via::Thread:
        // The server call and the store change carry the same lists.
        TB_TRY(gmail::modify_thread(api, thread_id, way->add, way->remove));
        return store()->modify_thread_labels(thread_id, way->add, way->remove);
      case Via::Newest: {
        TB_ASSIGN(auto ids, store()->thread_ids(thread_id));
        const std::string newest = ids.empty() ? std::string() : ids.back();
        TB_TRY(gmail::modify_message(api, newest, way->add, {}));
        return store()->modify_message_labels(newest, way->add, {});
      }
      case Via::Trash:
        TB_TRY(gmail::trash_thread(api, thread_id, true));
        return store()->modify_thread_labels(thread_id, way->add, way->remove);
      case Via::Untrash: {
        TB_ASSIGN(auto ids, store()->thread_ids(thread_id));
        TB_TRY(gmail::trash_thread(api, thread_id, false));
        auto refreshed = gmail::refresh_labels(*store(), api, ids);
        if (!refreshed.ok()) return refreshed.take_err();
        return ok();
      }
    }
    return ok();
  }

  Result<std::vector<std::string>> search_threads(const std::string& query) override {
    TB_ASSIGN(auto api, api());
    TB_ASSIGN(auto ids, gmail::list_ids(api, query, kSearchLimit));
    auto fetched = gmail::fetch_missing(*store(), api, ids, false);
    if (!fetched.ok()) return fetched.take_err();
    std::vector<std::string> threads;
    std::set<std::string> seen;
    for (const auto& id : ids) {
      TB_ASSIGN(auto m, store()->get(id));
      if (m && seen.insert(m->thread_id).second) threads.push_back(m->thread_id);
    }
    return threads;
  }

  Result<std::string> attachment(const std::string& message_id, const std::string& attachment_id) override {
    TB_ASSIGN(auto api, this->api());
    return gmail::attachment(api, message_id, attachment_id);
  }

  Result<std::string> send(const SendInput& input, const std::function<void()>& accepted) override {
    TB_ASSIGN(auto message, build_message(state_, input, {}, true, stored_attachment_fetcher(state_)));
    const std::string raw = mime::b64url_encode_nopad(message);
    TB_ASSIGN(auto api, api());
    TB_TRY(gmail::send_raw(api, raw, input.thread_id));
    if (accepted) accepted();
    if (input.draft_id) (void)gmail::delete_draft(api, *input.draft_id);  // the send has succeeded
    return std::string{};  // Gmail files its own copy
  }

  // A new draft goes into the store at once and a deleted one leaves it, so
  // that the drafts count agrees with Gmail's while the editor is open (the
  // next synchronisation would bring either); a failure here changes nothing.
  Result<std::string> save_draft(const SendInput& input) override {
    TB_ASSIGN(auto api, api());
    TB_ASSIGN(auto message, build_message(state_, input, {}, false, stored_attachment_fetcher(state_)));
    TB_ASSIGN(auto id, gmail::save_draft(api, mime::b64url_encode_nopad(message), input.thread_id, input.draft_id));
    if (!input.draft_id)
      if (auto held = draft_message(api, id))
        if (auto stored = gmail::get_message(api, *held); stored.ok() && store()->upsert(stored.value()).ok()) {
          std::lock_guard lock(drafts_mu_);
          stored_drafts_[id] = *held;
        }
    return id;
  }

  Status file_sent_copy(const std::string&) override { return ok(); }  // Gmail files its own

  // Gmail keeps the Message-ID a sent message carried.
  Result<bool> has_sent(const std::string& message_id) override {
    TB_ASSIGN(auto api, api());
    TB_ASSIGN(auto ids, gmail::list_ids(api, "rfc822msgid:" + message_id, 1));
    return !ids.empty();
  }

  // Gmail dates and numbers the message itself.
  Result<Sender> sender() override {
    Sender s{state_.setting("account_email"), {}};
    const std::string name = state_.setting("user_name");
    if (!util::text::trim(name).empty()) s.headers.push_back("From: " + mime::format_from(name, s.email));
    return s;
  }

  Status send_built(std::string message, const std::string&, const std::string& thread_id) override {
    TB_ASSIGN(auto api, api());
    return gmail::send_raw(api, mime::b64url_encode_nopad(message), thread_id);
  }

  Result<std::optional<std::string>> draft_id(const std::string& message_id) override {
    TB_ASSIGN(auto api, api());
    return gmail::draft_id_for_message(api, message_id);
  }

  Status delete_draft(const std::string& id) override {
    TB_ASSIGN(auto api, api());
    const auto held = draft_message(api, id);
    TB_TRY(gmail::delete_draft(api, id));
    // Later saves replaced the message Gmail holds: the one stored at the
    // first save goes too.
    std::optional<std::string> first;
    {
      std::lock_guard lock(drafts_mu_);
      if (auto it = stored_drafts_.find(id); it != stored_drafts_.end()) {
        first = it->second;
        stored_drafts_.erase(it);
      }
    }
    for (const auto& m : {held, first})
      if (m) (void)store()->delete_message(*m);
    return ok();
  }

  // The id of the message a draft holds now, when Gmail tells it.
  static std::optional<std::string> draft_message(const gmail::Api& api, const std::string& draft_id) {
    auto draft = gmail::get_json(api.token, api.base + "/drafts/" + gmail::path_segment(draft_id) + "?format=minimal");
    if (!draft.ok() || !draft->is_object()) return std::nullopt;
    auto m = draft->find("message");
    if (m == draft->end() || !m->is_object()) return std::nullopt;
    auto id = m->find("id");
    if (id == m->end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
  }

  Status discard_draft(const std::string& message_id) override {
    TB_ASSIGN(auto api, api());
    TB_ASSIGN(auto found, gmail::draft_id_for_message(api, message_id));
    if (found) TB_TRY(gmail::delete_draft(api, *found));
    return ok();
  }

  // Gmail's draft list, then whatever the thread still shows as a draft:
  // a draft the list missed, or a message labelled DRAFT without a draft.
  Result<std::vector<std::string>> discard_thread_drafts(const std::string& thread_id,
                                                         const std::vector<std::string>&) override {
    std::vector<std::string> parts;
    TB_ASSIGN(auto api, api());
    TB_ASSIGN(auto listed, gmail::draft_ids_for_thread(api, thread_id));
    for (const auto& id : listed) TB_TRY(gmail::delete_draft(api, id));
    parts.push_back(util::fmt("juodraščių Gmail'e: {}", listed.size()));

    if (auto shown = gmail::get_thread(api, thread_id); shown.ok()) {
      const auto leftovers = draft_message_ids(shown.value());
      for (const auto& id : leftovers) {
        TB_ASSIGN(auto draft, gmail::draft_id_for_message(api, id));
        if (draft) {
          TB_TRY(gmail::delete_draft(api, *draft));
        } else {
          TB_TRY(gmail::trash_message(api, id));
        }
      }
      if (!leftovers.empty()) parts.push_back(util::fmt("papildomai pašalinta: {}", leftovers.size()));
      if (auto again = gmail::get_thread(api, thread_id); again.ok()) {
        auto still = draft_message_ids(again.value()).size();
        if (still > 0)
          return err(util::fmt("Gmail vis dar rodo {} juodraštį(-us) šioje gijoje ({})", still, joined_parts(parts)));
      }
    }
    return parts;
  }

  Status leave_inbox(const std::string& thread_id) override { return relabel(thread_id, {}, {"INBOX"}); }
  Status return_unread(const std::string& thread_id) override {
    return relabel(thread_id, {"INBOX", "UNREAD"}, {});
  }

  Result<std::optional<std::vector<std::string>>> find_ids(const std::string& query, uint32_t max) override {
    TB_ASSIGN(auto api, this->api());
    TB_ASSIGN(auto ids, gmail::list_ids(api, query, max));
    return std::optional<std::vector<std::string>>(std::move(ids));
  }

  Status fetch_ids(const std::vector<std::string>& ids, bool force) override {
    TB_ASSIGN(auto api, this->api());
    auto fetched = gmail::fetch_missing(*store(), api, ids, force);
    if (!fetched.ok()) return fetched.take_err();
    return ok();
  }

  Status fetch_sent(uint32_t max) override {
    TB_ASSIGN(auto api, this->api());
    auto filled = gmail::fill_folder(*store(), api, "sent", std::nullopt, max);
    if (!filled.ok()) return filled.take_err();
    return ok();
  }

 private:
  db::DbPtr store() const { return state_.db(); }

  // The same label change on the server and in the store.
  Status relabel(const std::string& thread_id, const Labels& add, const Labels& remove) {
    TB_ASSIGN(auto api, this->api());
    TB_TRY(gmail::modify_thread(api, thread_id, add, remove));
    return store()->modify_thread_labels(thread_id, add, remove);
  }

  // The Gmail API of the account with a fresh access token and its pacer.
  Result<gmail::Api> api() {
    TB_ASSIGN(auto token, state_.token());
    return gmail::Api{state_.endpoints().gmail_api, std::move(token), pacer_};
  }

  app::AppState& state_;
  const std::shared_ptr<gmail::Pacer> pacer_;
  // Draft id → the message stored for it at its first save.
  std::mutex drafts_mu_;
  std::map<std::string, std::string> stored_drafts_;
};

}  // namespace

std::shared_ptr<Mailbox> gmail_mailbox(app::AppState& state) { return std::make_shared<GmailMailbox>(state); }

}  // namespace mail
