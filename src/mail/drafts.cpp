#include "mail/drafts.h"

#include "app/app_state.h"
#include "imap_acc/actions.h"
#include "imap_acc/ids.h"
#include "mail/gmail_box.h"
#include "platform/http.h"
#include "util/fmt.h"

namespace mail {

namespace {

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

std::vector<std::string> draft_message_ids(const std::vector<db::Message>& list) {
  std::vector<std::string> out;
  for (const auto& m : list)
    if (is_draft(m)) out.push_back(m.id);
  return out;
}

Status imap_delete(const imap_acc::Conn& conn, const db::DbPtr& store, const std::string& id) {
  return imap_acc::delete_message(conn, store, id);
}

}  // namespace

bool is_draft(const db::Message& m) {
  bool draft = false;
  for (const auto& l : db::split_labels(m.labels)) {
    if (l == "TRASH") return false;
    if (l == "DRAFT") draft = true;
  }
  return draft;
}

Result<std::vector<std::string>> thread_draft_ids(const gmail::Api& api, const std::string& thread_id) {
  std::vector<std::string> ids;
  std::optional<std::string> page_token;
  for (int page = 0; page < kDraftListPages; ++page) {
    http::Form q = {{"maxResults", "500"}};
    if (page_token) q.emplace_back("pageToken", *page_token);
    TB_ASSIGN(auto reply, gmail::get_json(api.token, api.base + "/drafts?" + http::form_encode(q)));
    if (auto drafts = reply.find("drafts"); reply.is_object() && drafts != reply.end() && drafts->is_array()) {
      for (const auto& d : *drafts) {
        if (!d.is_object()) continue;
        auto msg = d.find("message");
        auto id = d.find("id");
        if (msg == d.end() || !msg->is_object() || id == d.end() || !id->is_string()) continue;
        auto thread = msg->find("threadId");
        if (thread != msg->end() && thread->is_string() && thread->get<std::string>() == thread_id)
          ids.push_back(id->get<std::string>());
      }
    }
    auto next = reply.is_object() ? reply.find("nextPageToken") : reply.end();
    if (!reply.is_object() || next == reply.end() || !next->is_string()) break;
    page_token = next->get<std::string>();
  }
  return ids;
}

Result<std::optional<std::string>> draft_id(app::AppState& state, const std::string& message_id) {
  if (state.is_imap()) {
    // An IMAP draft is its own message: the stored copy in Drafts.
    auto parsed = imap_acc::parse_id(message_id);
    if (parsed && parsed->role == "drafts") return std::optional<std::string>(message_id);
    return std::optional<std::string>{};
  }
  TB_ASSIGN(auto api, gmail_api(state));
  return gmail::draft_id_for_message(api, message_id);
}

Status delete_draft(app::AppState& state, const std::string& id) {
  if (id.empty()) return ok();
  if (state.is_imap()) {
    auto parsed = imap_acc::parse_id(id);
    if (!parsed || parsed->role != "drafts") return ok();  // only a copy in Drafts is a draft
    db::DbPtr store = state.db();
    TB_ASSIGN(auto conn, state.imap());
    TB_TRY(imap_delete(conn, store, id));
    return store->delete_message(id);
  }
  TB_ASSIGN(auto api, gmail_api(state));
  return gmail::delete_draft(api, id);
}

Status discard_draft(app::AppState& state, const std::string& message_id) {
  db::DbPtr store = state.db();
  if (state.is_imap()) {
    TB_ASSIGN(auto conn, state.imap());
    TB_TRY(imap_delete(conn, store, message_id));
    return store->delete_message(message_id);
  }
  TB_ASSIGN(auto api, gmail_api(state));
  TB_ASSIGN(auto found, gmail::draft_id_for_message(api, message_id));
  if (found) TB_TRY(gmail::delete_draft(api, *found));
  return store->delete_message(message_id);
}

Result<std::string> discard_thread_drafts(app::AppState& state, const std::string& thread_id) {
  db::DbPtr store = state.db();
  TB_ASSIGN(auto stored, store->thread(thread_id));
  const auto local = draft_message_ids(stored);
  std::vector<std::string> parts;

  if (state.is_imap()) {
    TB_ASSIGN(auto conn, state.imap());
    for (const auto& id : local) TB_TRY(imap_delete(conn, store, id));
  } else {
    TB_ASSIGN(auto api, gmail_api(state));
    TB_ASSIGN(auto listed, thread_draft_ids(api, thread_id));
    for (const auto& id : listed) TB_TRY(gmail::delete_draft(api, id));
    parts.push_back(util::fmt("juodraščių Gmail'e: {}", listed.size()));

    if (auto shown = gmail::get_thread(api, thread_id); shown.ok()) {
      const auto leftovers = draft_message_ids(shown.value());
      for (const auto& id : leftovers) {
        TB_ASSIGN(auto draft, gmail::draft_id_for_message(api, id));
        if (draft) {
          TB_TRY(gmail::delete_draft(api, *draft));
        } else {
          TB_TRY(gmail::send_json(api.token, gmail::Method::Post,
                                  api.base + "/messages/" + gmail::path_segment(id) + "/trash"));
        }
      }
      if (!leftovers.empty()) parts.push_back(util::fmt("papildomai pašalinta: {}", leftovers.size()));
      if (auto again = gmail::get_thread(api, thread_id); again.ok()) {
        auto still = draft_message_ids(again.value()).size();
        if (still > 0)
          return err(util::fmt("Gmail vis dar rodo {} juodraštį(-us) šioje gijoje ({})", still, joined(parts)));
      }
    }
  }
  for (const auto& id : local) TB_TRY(store->delete_message(id));
  parts.push_back(util::fmt("vietinių: {}", local.size()));
  return joined(parts);
}

}  // namespace mail
