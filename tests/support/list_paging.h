#pragma once
// The thread list paged to its end as the window pages it: the first page,
// the folder's newest server page when the folder is opened (not the
// inbox), then pages below the last row, asking the server for older mail
// whenever a page comes back short; a fill that brought mail but left the
// page below the last row empty reads the list anew.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "util/result.h"

namespace testing_support {

struct Paged {
  std::vector<std::string> threads;  // each thread the list showed, in order
  int repeats = 0;                   // rows of a thread already shown
  std::string error;                 // the first command that failed
};

// `call(name, args)` runs a command and gives its JSON answer.
template <class Call>
Paged page_to_end(Call&& call, const std::string& folder) {
  using Json = nlohmann::ordered_json;
  Paged out;
  std::set<std::string> shown;
  std::int64_t last = 0;  // the last row's date
  auto list = [&](Json before) -> Json {
    auto r = call("list_messages", Json{{"folder", folder}, {"search", ""}, {"before", before}});
    if (!r.ok() && out.error.empty()) out.error = "list_messages: " + r.error();
    return r.ok() ? Json(*r) : Json::array();
  };
  auto fill = [&](Json before) -> std::uint64_t {
    auto r = call("fill_folder", Json{{"folder", folder}, {"before", before}});
    if (!r.ok() && out.error.empty()) out.error = "fill_folder: " + r.error();
    return r.ok() ? r->template get<std::uint64_t>() : 0;
  };
  auto take = [&](const Json& rows, bool anew) {
    if (anew) {
      out.threads.clear();
      shown.clear();
    }
    for (const auto& row : rows) {
      std::string t = row["thread_id"];
      if (!shown.insert(t).second) {
        ++out.repeats;
        continue;
      }
      out.threads.push_back(t);
      last = row["internal_date"];
    }
  };
  take(list(nullptr), true);
  if (folder != "inbox" && folder != "unread" && fill(nullptr) > 0) take(list(nullptr), true);
  for (int pages = 0; pages < 500 && out.error.empty() && !out.threads.empty(); ++pages) {
    Json rows = list(last);
    std::uint64_t added = 0;
    if (rows.size() < 20) {
      added = fill(last);
      if (added > 0) rows = list(last);
    }
    if (added > 0 && rows.empty()) {
      take(list(nullptr), true);
      continue;
    }
    if (rows.empty()) break;
    take(rows, false);
  }
  return out;
}

// The pages went to the end without a failure and showed `threads`
// threads, each once.
inline ::testing::AssertionResult listed_once(const Paged& paged, size_t threads) {
  if (!paged.error.empty()) return ::testing::AssertionFailure() << paged.error;
  const std::set<std::string> distinct(paged.threads.begin(), paged.threads.end());
  if (paged.repeats == 0 && distinct.size() == paged.threads.size() && paged.threads.size() == threads)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << paged.threads.size() << " threads listed (" << distinct.size()
                                       << " distinct, " << paged.repeats << " rows again), " << threads
                                       << " expected";
}

}  // namespace testing_support
