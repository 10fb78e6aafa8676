#include "mail/search.h"

#include <set>

#include "app/app_state.h"
#include "imap_acc/search.h"
#include "mail/gmail_box.h"

namespace mail {

Result<std::vector<db::ListItem>> search_remote(app::AppState& state, const std::string& query) {
  db::DbPtr store = state.db();
  if (state.is_imap()) {
    TB_ASSIGN(auto conn, state.imap());
    TB_ASSIGN(auto threads, imap_acc::search(conn, store, query));
    return store->list_threads(threads);
  }
  TB_ASSIGN(auto api, gmail_api(state));
  TB_ASSIGN(auto ids, gmail::list_ids(api, query, kSearchLimit));
  // Messages already stored are not fetched again; the search fails only
  // when every fetch failed.
  size_t wanted = 0, stored = 0;
  std::string last_error;
  for (const auto& id : ids) {
    if (store->exists(id)) continue;
    ++wanted;
    auto m = gmail::get_message(api, id);
    if (!m.ok()) {
      last_error = m.error();
      continue;
    }
    TB_TRY(store->upsert(m.value()));
    ++stored;
  }
  if (wanted > 0 && stored == 0) return err(last_error);
  std::vector<std::string> threads;
  std::set<std::string> seen;
  for (const auto& id : ids) {
    TB_ASSIGN(auto m, store->get(id));
    if (m && seen.insert(m->thread_id).second) threads.push_back(m->thread_id);
  }
  return store->list_threads(threads);
}

}  // namespace mail
