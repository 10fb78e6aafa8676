#include "mail/search.h"

#include <set>

#include "app/app_state.h"
#include "imap_acc/search.h"
#include "mail/gmail_box.h"
#include "sync/gmail_ops.h"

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
  auto fetched = mailsync::fetch_missing(*store, api, ids, false);
  if (!fetched.ok()) return fetched.take_err();
  std::vector<std::string> threads;
  std::set<std::string> seen;
  for (const auto& id : ids) {
    TB_ASSIGN(auto m, store->get(id));
    if (m && seen.insert(m->thread_id).second) threads.push_back(m->thread_id);
  }
  return store->list_threads(threads);
}

}  // namespace mail
