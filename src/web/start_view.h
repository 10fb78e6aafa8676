#pragma once
// The window's own copy of what its page drew at start: the markup of the
// mail window as the page last drew it for the inbox's first page, kept in
// the page's storage folder with what it was drawn from. At the next start
// the window serves it inside the page's document, so the rows show while
// the script still loads; the script's first render then replaces it
// unchanged. It is shown only when it was drawn from exactly what the page
// is handed now (the same first page, mailbox, settings and preferences),
// on the same day (the list's dates), at the same window size and in the
// same colour scheme: a copy that could show mail as it no longer is stays
// unused.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace web {

// Its file in the page's storage folder.
inline constexpr const char* kStartViewFile = "pradzios-vaizdas.json";
// Markup larger than this is not kept (a window's start is far smaller).
inline constexpr std::size_t kMaxStartMarkup = 1u << 20;

// What the window knows at start besides the first page.
struct StartContext {
  std::string day;  // the local date, "2026-12-18": the list writes today's mail by its time
  int width = 0;    // the window's size, as the page measures it
  int height = 0;
  bool system_dark = false;  // the desktop's dark preference, for the "system" theme
};

// The copy to serve.
struct StartView {
  std::string markup;
  bool dark = false;
};

// The digest of the data a view was drawn from, alike for equal data
// whatever the order of its keys; empty for text that is not JSON.
std::string start_view_key(std::string_view data_json);

// The record the page sends ({"data", "day", "width", "height", "theme",
// "dark", "markup"}) as it is written to the file: the data replaced by
// its digest. An error for a record that lacks a field or whose markup is
// too large.
Result<std::string> start_view_record(const nlohmann::ordered_json& page_record);

// The saved copy when it was drawn from exactly `first_page_json` under
// `now`; nothing otherwise (no file, an unreadable or damaged one, another
// first page, day, size or scheme).
std::optional<StartView> matching_start_view(const std::filesystem::path& file, std::string_view first_page_json,
                                             const StartContext& now);

// The page's document with the copy inside its root (inert until the
// script replaces it), the dark class on the document when it was drawn
// dark, and its script started once the copy has been painted; the
// document unchanged when it has no empty root to fill.
std::string with_start_view(std::string_view index_html, const StartView& view);

}  // namespace web
