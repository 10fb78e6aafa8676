/*
 * Binds the synchronisation code to the real Gmail client. gmail_api wraps the client's calls as
 * the callbacks of a GmailApi, and the functions after it build one from the Api and forward to
 * the overload that takes it. The adapter is built anew on each call, so nothing is kept here
 * between calls.
 */
#include "gmail/sync_ops.h"

#include "gmail/bulk.h"
#include "gmail/fill.h"
#include "gmail/sync.h"

namespace gmail {

GmailApi gmail_api(const gmail::Api& api) {
  GmailApi g;
  // api is captured by value, so the callbacks stay usable after the caller's reference has gone.
  g.get_message = [api](const std::string& id) { return gmail::get_message(api, id); };
  g.read_labels = [api](const std::string& id) -> Result<LabelsRead> {
    TB_ASSIGN(auto labels, gmail::message_labels(api, id));
    // An empty optional is a successful answer, not an error. The first field of LabelsRead keeps
    // it distinct from a message that merely has no labels.
    if (!labels) return LabelsRead{true, {}};
    return LabelsRead{false, std::move(*labels)};
  };
  g.history = [api](const std::string& start) -> Result<History> {
    TB_ASSIGN(auto h, gmail::history(api, start));
    History out;
    out.expired = h.expired;
    for (auto& a : h.added) out.added.emplace_back(std::move(a.id), std::move(a.labels));
    out.deleted = std::move(h.deleted);
    out.label_changed = std::move(h.label_changed);
    out.history_id = std::move(h.history_id);
    return out;
  };
  g.profile_history_id = [api]() -> Result<std::string> {
    TB_ASSIGN(auto profile, gmail::get_profile(api));
    auto it = profile.find("historyId");
    // A profile without a string historyId succeeds with an empty string, so callers must test for
    // that as well as for an error.
    if (it == profile.end() || !it->is_string()) return std::string();
    return it->get<std::string>();
  };
  g.list_ids = [api](const std::optional<std::string>& q, const std::optional<std::string>& label, uint32_t max) {
    return gmail::list_ids_with(api, q, label, max);
  };
  g.pacer = api.pacer;
  return g;
}

Result<std::vector<db::Message>> fetch_missing(db::Db& store, const gmail::Api& api,
                                               const std::vector<std::string>& ids, bool force) {
  return fetch_missing(store, gmail_api(api), ids, force);
}

Result<uint64_t> refresh_labels(db::Db& store, const gmail::Api& api, const std::vector<std::string>& ids) {
  return refresh_labels(store, gmail_api(api), ids);
}

Result<uint64_t> fill_folder(db::Db& store, const gmail::Api& api, const std::string& folder,
                             std::optional<int64_t> before, uint32_t max) {
  return fill_folder(store, gmail_api(api), folder, before, max);
}

Result<db::SyncResult> sync_gmail(db::Db& store, const gmail::Api& api, const std::string& address) {
  return sync_gmail(store, gmail_api(api), address);
}

}  // namespace gmail
