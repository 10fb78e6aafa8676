#pragma once
// The page's first questions at start are the inbox's counts and its first
// page. The window reads them while it makes the web view and hands them to
// the page with its first load, so that the page's first paint shows the
// rows instead of asking once its script has run.
#include <chrono>
#include <future>
#include <string>

namespace shell {

// Starts the read on the runtime. The text is {"counts": …, "items": …},
// the two commands' own answers, or empty when either failed.
std::shared_future<std::string> read_first_page_ahead();

// The text if it is in within `limit`, else empty: a slow store does not
// hold the window back (the page then asks itself).
std::string first_page_within(const std::shared_future<std::string>& read, std::chrono::milliseconds limit);

}  // namespace shell
