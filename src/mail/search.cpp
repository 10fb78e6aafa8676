/*
 * Lets the mailbox search its server and store the matches, then reads the rows of the found
 * threads locally.
 */
#include "mail/search.h"

#include "app/app_state.h"
#include "mail/mailbox.h"

namespace mail {

Result<std::vector<db::ListItem>> search_remote(app::AppState& state, const std::string& query) {
  db::DbPtr store = state.db();
  TB_ASSIGN(auto threads, mailbox_of(state)->search_threads(query));
  return store->list_threads(threads);
}

}  // namespace mail
