#include "mail/drafts.h"

#include "app/app_state.h"
#include "mail/mailbox.h"
#include "platform/http.h"
#include "util/fmt.h"

namespace mail {

std::string joined_parts(const std::vector<std::string>& parts) {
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
  return mailbox_of(state)->draft_id(message_id);
}

Status delete_draft(app::AppState& state, const std::string& id) {
  if (id.empty()) return ok();
  return mailbox_of(state)->delete_draft(id);
}

Status discard_draft(app::AppState& state, const std::string& message_id) {
  db::DbPtr store = state.db();
  TB_TRY(mailbox_of(state)->discard_draft(message_id));
  return store->delete_message(message_id);
}

Result<std::string> discard_thread_drafts(app::AppState& state, const std::string& thread_id) {
  db::DbPtr store = state.db();
  TB_ASSIGN(auto stored, store->thread(thread_id));
  const auto local = draft_message_ids(stored);
  TB_ASSIGN(auto parts, mailbox_of(state)->discard_thread_drafts(thread_id, local));
  for (const auto& id : local) TB_TRY(store->delete_message(id));
  parts.push_back(util::fmt("vietinių: {}", local.size()));
  return joined_parts(parts);
}

}  // namespace mail
