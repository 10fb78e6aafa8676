#pragma once
// The page's first questions at start are the inbox's counts and its first
// page, with the settings, mailboxes, preferences and projects its first
// render draws from. The window reads them while it makes the web view and
// hands them to the page with its first load, so that the page's first
// paint shows the rows instead of asking once its script has run; and it
// looks for the copy of the window the page kept for exactly that start
// (web/start_view.h).
#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "web/start_view.h"

namespace shell {

struct FirstPage {
  // {"counts": …, "items": …, "settings": …, …}, the commands' own answers,
  // or empty when the counts or the list failed (a part that failed is left out).
  std::string json;
  // The page's document with the kept copy in it, or empty.
  std::string document;
};

// Starts the read on the runtime; `saved` is the kept copy's file, `now`
// what it must have been drawn under.
std::shared_future<FirstPage> read_first_page_ahead(std::filesystem::path saved, web::StartContext now);

// The read if it is in within `limit`, else nothing: a slow store does not
// hold the window back (the page then asks itself).
FirstPage first_page_within(const std::shared_future<FirstPage>& read, std::chrono::milliseconds limit);

}  // namespace shell
