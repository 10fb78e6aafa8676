#pragma once
// The Gmail calls the synchronisation makes, for one mailbox with one access
// token. `gmail_api(token)` gives the real ones over the Gmail client; tests
// give their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/message.h"
#include "util/result.h"

namespace gmail {

// Labels of one message read in the minimal format, or `gone` when the
// server answered 404.
struct LabelsRead {
  bool gone = false;
  std::vector<std::string> labels;
};

// The change history since a start id (see the Gmail history listing).
struct History {
  bool expired = false;  // the start id is no longer valid (404)
  std::vector<std::pair<std::string, std::vector<std::string>>> added;
  std::vector<std::string> deleted;
  std::vector<std::string> label_changed;
  std::string history_id;
};

class Pacer;

struct GmailApi {
  // GET messages/{id}?format=full, parsed.
  std::function<Result<db::Message>(const std::string& id)> get_message;
  // GET messages/{id}?format=minimal.
  std::function<Result<LabelsRead>(const std::string& id)> read_labels;
  std::function<Result<History>(const std::string& start_id)> history;
  // The profile's historyId, empty when it is not a string.
  std::function<Result<std::string>()> profile_history_id;
  // Message ids of a listing, in the server's order.
  std::function<Result<std::vector<std::string>>(const std::optional<std::string>& query,
                                                 const std::optional<std::string>& label_id,
                                                 uint32_t max)>
      list_ids;
  // The account's pacer of bulk fetches (gmail/pacer.h); none: each bulk
  // call paces itself.
  std::shared_ptr<Pacer> pacer;
};

}  // namespace gmail
