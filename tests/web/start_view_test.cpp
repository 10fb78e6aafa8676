/*
 * Checks the life of a kept start page: a page record is turned into stored text under a digest of
 * its data, the text is read back from a file and matched against the current start, and the
 * markup is placed in the served document. The first page, the default record and the default
 * context below agree with one another, so a test changes one of them to see a copy refused.
 * Matching reads only what is in the file, so a record has to be written before it can be found.
 */
#include "web/start_view.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

using json = nlohmann::ordered_json;

// A first page as the window reads it, with one unread row.
const std::string kFirstPage =
    R"({"counts":{"inbox_unread":1,"folders":{"unread":1}},"items":[{"thread_id":"t1","subject":"Sąskaita","is_unread":true,"internal_date":1766000000000}],"prefs":null})";

// Day, width, height and the desktop's dark setting. The first three must equal the values in
// page_record, or the cases that expect a copy to be shown would fail.
const web::StartContext kNow{"2026-12-18", 1320, 820, false};

json page_record(const std::string& theme = "system", bool dark = false) {
  return {{"data", json::parse(kFirstPage)},
          {"day", "2026-12-18"},
          {"width", 1320},
          {"height", 820},
          {"theme", theme},
          {"dark", dark},
          {"markup", "<p>x</p>"}};
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete before the next read. Opening it also truncates, so one case's record replaces the
// last.
void write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

TEST(StartViewTest, KeyIsTheDatasWhateverTheOrderOfItsKeys) {
  // As the page may send the same data back: its keys in another order, spaced.
  const std::string same =
      R"({"prefs": null, "items":[{"subject":"Sąskaita","thread_id":"t1","internal_date":1766000000000,"is_unread":true}],"counts":{"folders":{"unread":1},"inbox_unread":1}})";
  // Unreadable text gives an empty key, so without this check the equality below would also hold
  // if both texts had failed to parse.
  EXPECT_FALSE(web::start_view_key(kFirstPage).empty());
  EXPECT_EQ(web::start_view_key(kFirstPage), web::start_view_key(same));
  std::string read = kFirstPage;
  // 16 is the length of the searched text, quotes and colon included. Searching with the key name
  // leaves the unread counts alone, so a single flag makes the difference.
  read.replace(read.find("\"is_unread\":true"), 16, "\"is_unread\":false");
  EXPECT_NE(web::start_view_key(kFirstPage), web::start_view_key(read));
  EXPECT_EQ(web::start_view_key("{not json"), "");
}

TEST(StartViewTest, RecordKeepsTheDigestInPlaceOfTheDataAndRefusesAnIncompleteOrLargeOne) {
  auto saved = web::start_view_record(page_record());
  ASSERT_TRUE(saved.ok()) << saved.error();
  auto j = json::parse(*saved);
  EXPECT_FALSE(j.contains("data"));
  // The record was given parsed data and the key here comes from the raw text; both must lead to
  // the same digest, or a stored copy would never match a later start.
  EXPECT_EQ(j["key"], web::start_view_key(kFirstPage));
  EXPECT_EQ(j["markup"], "<p>x</p>");

  json no_day = page_record();
  no_day.erase("day");
  EXPECT_FALSE(web::start_view_record(no_day).ok());
  json big = page_record();
  big["markup"] = std::string(web::kMaxStartMarkup + 1, 'x');
  EXPECT_FALSE(web::start_view_record(big).ok());
}

// Which starts may show a kept copy: only one drawn from exactly this first
// page, today, at this size and in this scheme.
TEST(StartViewTest, CopyIsShownOnlyForTheStartItWasDrawnFor) {
  testing_support::TempDir dir;
  const auto file = dir / web::kStartViewFile;
  std::string read_since = kFirstPage;
  read_since.replace(read_since.find("\"is_unread\":true"), 16, "\"is_unread\":false");
  // The theme and drawn_dark go into the stored record, first_page and now describe the start that
  // asks for it, and the last two are the expected outcome.
  struct Case {
    const char* what;
    std::string theme;
    bool drawn_dark;
    std::string first_page;
    web::StartContext now;
    bool shown;
    bool dark;
  };
  // With the system theme the copy's darkness must equal the desktop's: drawn light and asked for
  // under a dark desktop, it is refused. With the dark theme the desktop's setting is ignored, so
  // a dark copy is shown even though kNow says false. A light theme never accepts a copy drawn
  // dark.
  const Case cases[] = {
      {"the same start", "system", false, kFirstPage, kNow, true, false},
      {"mail read since", "system", false, read_since, kNow, false, false},
      {"nothing read at start", "system", false, "", kNow, false, false},
      {"the next day", "system", false, kFirstPage, {"2026-12-19", 1320, 820, false}, false, false},
      {"another width", "system", false, kFirstPage, {"2026-12-18", 1400, 820, false}, false, false},
      {"another height", "system", false, kFirstPage, {"2026-12-18", 1320, 900, false}, false, false},
      {"the desktop turned dark", "system", false, kFirstPage, {"2026-12-18", 1320, 820, true}, false, false},
      {"drawn dark by the desktop's wish", "system", true, kFirstPage, {"2026-12-18", 1320, 820, true}, true, true},
      {"the dark theme, whatever the desktop", "dark", true, kFirstPage, kNow, true, true},
      {"a light theme drawn dark", "light", true, kFirstPage, kNow, false, false},
  };
  for (const auto& c : cases) {
    auto saved = web::start_view_record(page_record(c.theme, c.drawn_dark));
    ASSERT_TRUE(saved.ok());
    write(file, *saved);
    auto view = web::matching_start_view(file, c.first_page, c.now);
    EXPECT_EQ(view.has_value(), c.shown) << c.what;
    // The dark flag is compared only when a copy came back, so its value in the refused rows has
    // no effect.
    if (view) {
      EXPECT_EQ(view->markup, "<p>x</p>") << c.what;
      EXPECT_EQ(view->dark, c.dark) << c.what;
    }
  }

  std::filesystem::remove(file);
  EXPECT_FALSE(web::matching_start_view(file, kFirstPage, kNow)) << "nothing kept yet";
  auto saved = web::start_view_record(page_record());
  // Half of a JSON object lacks its closing brace and cannot be parsed; that must count as no
  // copy, not as an error.
  write(file, saved->substr(0, saved->size() / 2));
  EXPECT_FALSE(web::matching_start_view(file, kFirstPage, kNow)) << "a half-written file";
}

TEST(StartViewTest, DocumentGetsTheCopyInItsInertRootTheDarkClassAndItsScriptAfterThePaint) {
  const std::string index =
      "<html lang=\"lt\">\n  <head>\n    <script type=\"module\" crossorigin src=\"/assets/index-A1.js\"></script>\n"
      "  </head>\n  <body>\n    <div id=\"root\"></div>\n  </body>\n</html>\n";
  // The module script's address moves to data-entry on a deferred script, and the root is filled
  // and made inert. The markup goes in as it stands: its &lt; is not escaped a second time.
  EXPECT_EQ(web::with_start_view(index, {"<p>a &lt;b&gt;</p>", false}),
            "<html lang=\"lt\">\n  <head>\n"
            "    <script defer src=\"/after-paint.js\" data-entry=\"/assets/index-A1.js\"></script>\n  </head>\n"
            "  <body>\n    <div id=\"root\" inert><p>a &lt;b&gt;</p></div>\n  </body>\n</html>\n");
  std::string dark = web::with_start_view(index, {"<p>a</p>", true});
  EXPECT_NE(dark.find("<html lang=\"lt\" class=\"dark\">"), std::string::npos);
  EXPECT_NE(dark.find("<div id=\"root\" inert><p>a</p></div>"), std::string::npos);
  // A document without an empty root, or a dark copy without the tag for its class, is served as it is.
  EXPECT_EQ(web::with_start_view("<div id=\"root\">x</div>", {"<p>a</p>", false}), "<div id=\"root\">x</div>");
  // The root here is empty and could be filled, but the html tag is not in the form that takes the
  // class. The document is left whole rather than given dark markup without its dark class.
  EXPECT_EQ(web::with_start_view("<html><div id=\"root\"></div>", {"<p>a</p>", true}), "<html><div id=\"root\"></div>");
}

}  // namespace
