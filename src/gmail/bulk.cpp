/*
 * Fetches messages and re-reads labels in parallel, then applies the outcomes to the store once
 * the requests of a round have finished. Ids are made distinct and checked against the store
 * first, so no request is spent on duplicates. Single failures are collected while the rest goes
 * on, whereas a failed store write ends the call. The pending lists keep ids between calls as
 * comma-separated text in a setting.
 */
#include "gmail/bulk.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "db/batch.h"
#include "gmail/client.h"
#include "gmail/pacer.h"
#include "util/bounded.h"

namespace gmail {
namespace {

// Keeps the first occurrence of each id, in the given order.
std::vector<std::string> distinct(const std::vector<std::string>& ids) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

// rfind from position 0 tests only the beginning, so a 404 further inside an error text does not
// count.
bool not_found(const std::string& error) { return error.rfind("Gmail klaida (404", 0) == 0; }

// The account's pacer, or one of the call's own when the caller has none.
std::shared_ptr<Pacer> pacer_of(const GmailApi& api) { return api.pacer ? api.pacer : account_pacer(); }

// One job per id, each of its requests paced by `pacer`; outcomes in the
// order the jobs finished.
template <class Fn>
auto run_paced(Pacer& pacer, const std::vector<std::string>& ids, Fn&& fn) {
  // The hooks hold `pacer` by reference, so it must outlive the jobs; the callers keep a
  // shared_ptr for that.
  const gmail::Pacing pacing{[&] { pacer.start(); },
                             [&](Pacer::Clock::duration took, bool limited) { pacer.finish(took, limited); }};
  return util::run_bounded(ids, kMostInFlight, [&](const std::string& id) {
    gmail::ThreadPacing paced(pacing);
    return std::make_pair(id, fn(id));
  });
}

bool rate_limited(const std::string& error) { return error.find("[gmail-limit]") != std::string::npos; }

}  // namespace

std::shared_ptr<Pacer> account_pacer() {
  PaceSettings settings;
  settings.most_in_flight = kMostInFlight;
  return std::make_shared<Pacer>(settings);
}

std::vector<std::string> pending_ids(db::Db& store, const char* key) {
  std::vector<std::string> out;
  const std::string text = store.get_setting(key).value_or("");
  for (size_t start = 0; start < text.size() && out.size() < kPendingMax;) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    // Empty pieces are skipped: ",a,,b" gives "a" and "b".
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

Status set_pending_ids(db::Db& store, const char* key, const std::vector<std::string>& ids) {
  std::string text;
  size_t n = 0;
  for (const auto& id : distinct(ids)) {
    // Gmail's ids are short letters and digits; anything else is no id.
    if (id.empty() || id.find(',') != std::string::npos || ++n > kPendingMax) continue;
    if (!text.empty()) text += ',';
    text += id;
  }
  // An empty list is written only over an existing setting, to clear it; otherwise nothing needs
  // storing.
  if (text.empty() && !store.get_setting(key)) return ok();
  return store.set_setting(key, text);
}

Result<std::vector<db::Message>> fetch_missing(db::Db& store, const GmailApi& api,
                                               const std::vector<std::string>& ids, bool force,
                                               std::vector<std::string>* failed) {
  std::vector<std::string> wanted;
  // With `force` the store is not asked, so stored messages are fetched again.
  for (auto& id : distinct(ids))
    if (force || !store.exists(id)) wanted.push_back(std::move(id));

  const auto pacer = pacer_of(api);
  auto outcomes = run_paced(*pacer, wanted, [&](const std::string& id) { return api.get_message(id); });

  // Every message that arrived is written in one transaction; a failed
  // write ends the call, the messages before it staying stored.
  std::vector<db::Message> stored;
  std::optional<std::string> last_error;
  // Without outcomes no transaction is opened, and the result is an empty list.
  if (!outcomes.empty()) TB_TRY(store.write_batch([&](db::Batch& batch) -> Status {
    for (auto& [id, r] : outcomes) {
      if (!r.ok()) {
        last_error = r.error();
        // A message that is not found stays off the list, as trying it again would not bring it.
        if (failed && !not_found(r.error())) failed->push_back(id);
        continue;
      }
      // The write comes before the move on the next line, which empties the outcome.
      TB_TRY(batch.upsert(r.value()));
      stored.push_back(std::move(r).value());
    }
    return ok();
  }));
  // One stored message is enough for success; the other failures then show only in `failed`.
  if (stored.empty() && last_error) return err(*last_error);
  return stored;
}

Result<uint64_t> refresh_labels(db::Db& store, const GmailApi& api, const std::vector<std::string>& ids,
                                std::vector<std::string>* failed) {
  std::vector<std::string> wanted;
  // Ids the store lacks are dropped without being added to `failed`.
  for (auto& id : distinct(ids))
    if (store.exists(id)) wanted.push_back(std::move(id));

  const auto pacer = pacer_of(api);
  uint64_t refreshed = 0;
  std::optional<std::string> limit_error;
  // 1200 ids make rounds of 500, 500 and 200, each written to the store before the next is
  // requested.
  for (size_t from = 0; from < wanted.size(); from += kRefreshBatch) {
    const size_t to = std::min(wanted.size(), from + kRefreshBatch);
    const std::vector<std::string> batch(wanted.begin() + from, wanted.begin() + to);
    auto outcomes = run_paced(*pacer, batch, [&](const std::string& id) { return api.read_labels(id); });

    uint64_t batch_refreshed = 0;
    std::optional<std::string> batch_limit;
    for (auto& [id, r] : outcomes) {
      if (!r.ok()) {
        if (rate_limited(r.error())) batch_limit = r.error();
        if (failed) failed->push_back(id);
        continue;
      }
      // A deleted message counts as refreshed too, so a batch of nothing but gone messages is no
      // failure.
      if (r->gone) {
        TB_TRY(store.delete_message(id));
      } else {
        TB_TRY(store.set_labels(id, r->labels));
      }
      ++batch_refreshed;
    }
    refreshed += batch_refreshed;
    if (batch_limit) limit_error = batch_limit;
    // Gmail refused a whole batch for the rate: the rest waits for a later
    // call rather than meeting the same refusal id by id.
    if (batch_refreshed == 0 && batch_limit) {
      // The failed ids of this batch were added in the loop above, so only those from `to` onward
      // are left to add.
      if (failed) failed->insert(failed->end(), wanted.begin() + to, wanted.end());
      return err(*batch_limit);
    }
  }
  // Reached when no batch was refused as a whole with nothing refreshed. Failures other than rate
  // limits do not fail the call: if they are the only outcomes, the result is 0.
  if (refreshed == 0 && limit_error) return err(*limit_error);
  return refreshed;
}

}  // namespace gmail
