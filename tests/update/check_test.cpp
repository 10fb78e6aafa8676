// Versions, release notes, the source folder and check_update with its
// hour-long memory of the online answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/app_fixture.h"
#include "update/check.h"
#include "update/commands.h"
#include "update/config.h"
#include "update/version.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using List = std::vector<std::uint64_t>;

// Parsing has no failure result. Blanks around the text and leading small v's go first, then a
// part between dots that isn't a whole number fitting in 64 bits counts as 0, so later parts keep
// their place: "1..2" gives {1, 0, 2}.
TEST(UpdateVersion, ParseTable) {
  // Blanks are dropped at the ends but not inside: in "1. 2" the second part is " 2", which isn't
  // a number and so becomes 0.
  const std::vector<std::pair<std::string, List>> cases = {
      {" \t v0.24.0 \n", {0, 24, 0}},
      {"1.2.3", {1, 2, 3}},
      {"vv1.2", {1, 2}},
      {"V1.2", {0, 2}},  // a capital V is not a prefix
      {"1.2-beta", {1, 0}},
      {"0.23.0.1", {0, 23, 0, 1}},
      {"+3.+4", {3, 4}},
      {"", {0}},
      {"1..2", {1, 0, 2}},
      {"1. 2", {1, 0}},
      {"-1.5", {0, 5}},
      {"18446744073709551615.18446744073709551616", {18446744073709551615ull, 0}},
      {"\u00a01.2\u2003", {1, 2}},  // Unicode blanks around it
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(update::parse(text), want) << "'" << text << "'";
}

TEST(UpdateVersion, NewerTable) {
  struct Case {
    const char* candidate;
    const char* reference;
    bool newer;
  };
  const Case cases[] = {
      {" v0.24.0 ", "0.23.0", true},   {"0.23.0", "v0.23.0", false}, {"0.23.0.1", "0.23.0", true},
      {"0.23.0.0", "0.23.0", true},    {"1.2-beta", "1.1", false},   {"1.2-beta", "1.0", false},
      {"V2.0", "1.0", false},          {"1.2.0", "1.2", true},       {"1.2", "1.2.0", false},
      {"0.10.0", "0.9.9", true},       {"1.0", "1.0", false},        {"Unreleased", "0.1", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update::is_newer(c.candidate, c.reference), c.newer) << c.candidate << " vs " << c.reference;
}

// A line starting with "## " opens a section and ends the one before it. The section is kept if
// its heading's version is newer than the running one. "### Taisymai" and the indented "  ##
// 0.1.0" don't start that way, so they stay as text of their section.
TEST(UpdateNotes, SectionsNewerThanTheRunningVersion) {
  struct Case {
    const char* name;
    std::string changelog;
    std::string want;
  };
  // Kept sections stay in file order, unsorted. "Unreleased" parses to {0}, which is not newer
  // than 0.23.0, so its text is left out although it stands between two kept sections. Line ends
  // come out as "\n" and blank lines at the end are cut.
  const Case cases[] = {
      {"title line and a beta heading",
       "# Pakeitimai\n\n## 0.25.0\nNauja A\n\n## 0.24.0 (beta)\nNauja B\n\n## 0.23.0\nSena\n",
       "## 0.25.0\nNauja A\n\n## 0.24.0 (beta)\nNauja B"},
      {"Unreleased closes its section", "## 0.24.0\nB\n## Unreleased\nU\n## 0.25.0\nA\n", "## 0.24.0\nB\n## 0.25.0\nA"},
      {"CRLF line ends", "## 0.24.0\r\nB\r\n\r\n### Taisymai\r\n- x\r\n", "## 0.24.0\nB\n\n### Taisymai\n- x"},
      {"v prefix, date after the word, indented hashes", "## v0.24.0 2026-12-01\n  ## 0.1.0\nB\n",
       "## v0.24.0 2026-12-01\n  ## 0.1.0\nB"},
      {"blank heading and a heading without its space", "## \nX\n##0.30.0\nY\n## 0.24.0\nZ", "## 0.24.0\nZ"},
      {"nothing newer", "## 0.23.0\nA\n## 0.22.0\nB\n", ""},
      {"lines before the first heading", "Įžanga\n## 0.24.0\nB\n", "## 0.24.0\nB"},
  };
  for (const auto& c : cases) EXPECT_EQ(update::release_notes(c.changelog, "0.23.0"), c.want) << c.name;
}

TEST(UpdateCheck, WhatTheFolderOffers) {
  // An empty package or changelog means the file is not created at all, which differs from a file
  // with unusable content.
  struct Case {
    const char* name;
    std::optional<std::string> package;
    std::optional<std::string> changelog;
    bool found;
    std::optional<std::string> available;
    std::string notes;
  };
  // A version file counts as found once it reads as UTF-8 text, even if it isn't JSON or has no
  // version string. The offered version keeps its spelling, "v0.24.0" included. Notes come only
  // with an offer, so a newer section beside the same version shows nothing, and a bad change log
  // costs the notes but not the offer.
  const Case cases[] = {
      {"no package.json", std::nullopt, "## 9.0.0\nX", false, std::nullopt, ""},
      {"newer with notes", R"({"name":"x","version":"v0.24.0"})", "## 0.24.0\nNauja\n## 0.23.0\nSena\n", true,
       "v0.24.0", "## 0.24.0\nNauja"},
      {"newer without a change log", R"({"version":"0.24.0"})", std::nullopt, true, "0.24.0", ""},
      {"same version", R"({"version":"0.23.0"})", "## 0.24.0\nX", true, std::nullopt, ""},
      {"older version", R"({"version":"0.22.9"})", "## 0.24.0\nX", true, std::nullopt, ""},
      {"a number, not a string", R"({"version":0.24})", "## 0.24.0\nX", true, std::nullopt, ""},
      {"no version member", R"({"name":"x"})", std::nullopt, true, std::nullopt, ""},
      {"not JSON", "version = 0.24.0", std::nullopt, true, std::nullopt, ""},
      {"a JSON array", R"(["0.24.0"])", std::nullopt, true, std::nullopt, ""},
      {"not UTF-8", "{\"version\":\"0.24.0\xff\"}", std::nullopt, false, std::nullopt, ""},
      {"change log not UTF-8", R"({"version":"0.24.0"})", "## 0.24.0\n\xff\n", true, "0.24.0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    if (c.package) write(dir / "package.json", *c.package);
    if (c.changelog) write(dir / "CHANGELOG.md", *c.changelog);
    update::UpdateInfo info = update::check("0.23.0", dir.path());
    EXPECT_EQ(info.current, "0.23.0");
    EXPECT_EQ(info.source_found, c.found);
    EXPECT_EQ(info.available, c.available);
    EXPECT_EQ(info.notes, c.notes);
    // The folder is reported back even when no version file was found in it.
    EXPECT_EQ(info.source_dir, dir.path().string());
  }
}

// Files of the folder that are not the user's own are not read: whoever can
// change them must not choose the version offered or the notes shown.
TEST(UpdateCheck, FilesOthersMayChangeOrThatAreLinksAreNotRead) {
  struct Case {
    const char* name;
    const char* file;  // the file made untrustworthy
    // Runs on the finished file, so the content stays good and its mode or its being a link is the
    // one thing that can change the result.
    std::function<void(const fs::path&)> spoil;
    bool found;
    std::optional<std::string> available;
    std::string notes;
  };
  auto group_writable = [](const fs::path& p) { ::chmod(p.c_str(), 0664); };
  auto world_writable = [](const fs::path& p) { ::chmod(p.c_str(), 0646); };
  testing_support::TempDir elsewhere;
  // The file moves to another folder with its 0644 mode and a link takes its old name. The target
  // would pass by itself, so a refusal comes from the link. The two linked cases use different
  // file names and don't collide there.
  auto linked = [&](const fs::path& p) {
    fs::path real = elsewhere / p.filename();
    fs::rename(p, real);
    fs::create_symlink(real, p);
  };
  const Case cases[] = {
      {"group-writable version file", "package.json", group_writable, false, std::nullopt, ""},
      {"version file behind a link", "package.json", linked, false, std::nullopt, ""},
      {"world-writable change log", "CHANGELOG.md", world_writable, true, "0.24.0", ""},
      {"change log behind a link", "CHANGELOG.md", linked, true, "0.24.0", ""},
      {"both the user's own", "none", [](const fs::path&) {}, true, "0.24.0", "## 0.24.0\nNauja"},
  };
  // An untrusted version file counts as not found, which takes the offer and the notes with it. An
  // untrusted change log takes away just the notes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    write(dir / "package.json", R"({"version":"0.24.0"})");
    write(dir / "CHANGELOG.md", "## 0.24.0\nNauja\n");
    ::chmod((dir / "package.json").c_str(), 0644);
    ::chmod((dir / "CHANGELOG.md").c_str(), 0644);
    // Comes after the modes are set, because chmod follows links and would otherwise act on the
    // moved file.
    c.spoil(dir / c.file);
    update::UpdateInfo info = update::check("0.23.0", dir.path());
    EXPECT_EQ(info.source_found, c.found);
    EXPECT_EQ(info.available, c.available);
    EXPECT_EQ(info.notes, c.notes);
  }
}

TEST(UpdateCheck, JsonFormAndADisplayPathThatIsNotUtf8) {
  update::UpdateInfo info{"0.1.0", "0.2.0", "N", "/x", true};
  // Compares the dumped text, so the order of the members is checked along with their values.
  EXPECT_EQ(Json(info).dump(),
            R"({"current":"0.1.0","available":"0.2.0","notes":"N","source_dir":"/x","source_found":true})");
  info.available.reset();
  EXPECT_EQ(Json(info)["available"], nullptr);
  // A Linux path may hold the byte 0xff but JSON text may not, so the shown path carries U+FFFD
  // (EF BF BD) in its place. It can no longer be used to open the folder.
  info = update::check("0.1.0", fs::path("/nonexistent/\xff"));
  EXPECT_EQ(info.source_dir, "/nonexistent/\xef\xbf\xbd");
}

// The build folder wins once it holds a regular file named package.json; until then the Documents
// folder is the answer, whether or not it exists.
TEST(UpdateCheck, DefaultFolderPrefersTheBuildFolderWithAVersionFile) {
  Home home;
  EXPECT_EQ(update::default_source_dir(), home.path() / "Documents" / "selvas-ai");
  fs::create_directories(home.path() / ".kelvora-build" / "package.json");  // a folder, not a file
  EXPECT_EQ(update::default_source_dir(), home.path() / "Documents" / "selvas-ai");
  // The folder must go first, since a file can't be written under a name a folder holds.
  fs::remove(home.path() / ".kelvora-build" / "package.json");
  write(home.path() / ".kelvora-build" / "package.json", "{}");
  EXPECT_EQ(update::default_source_dir(), home.path() / ".kelvora-build");
  ::unsetenv("HOME");
  // Without HOME the result is a relative path, not an error.
  EXPECT_EQ(update::default_source_dir(), fs::path("Documents") / "selvas-ai");
}

// check_update over a state whose manifest address is the loopback server.
class CheckUpdate : public ::testing::Test {
 protected:
  CheckUpdate() {
    seams.change([&](update::Config& c) { c.pubkey = keys.pubkey_b64(); });
    advance(std::chrono::hours(2));  // whatever an earlier test left in memory is stale
  }
  // A failed call is recorded with its error text but doesn't stop the test; the value is returned
  // all the same.
  Json check() {
    auto a = f.call("check_update");
    EXPECT_TRUE(a.ok) << a.error;
    return a.value;
  }
  // Called while f is being initialised, so it may use only members declared before f.
  Endpoints endpoints() {
    Endpoints e;
    e.update_manifest = server.manifest_url();
    return e;
  }

  // Members are built in this order and destroyed in reverse: the server must exist before f,
  // which takes its address from endpoints(), and it outlives f.
  Home home;
  Seams seams;
  Keys keys;
  ManifestServer server;
  testing_support::AppFixture f{endpoints()};
  const std::string current = update::running_version();
};

TEST_F(CheckUpdate, AFolderWithAVersionFileIsTheOnlyAnswer) {
  testing_support::TempDir src;
  // A number is no version string, yet the file is readable, so the folder counts as found and
  // offers nothing. The 999.0.0 waiting online must not show up in its place.
  write(src / "package.json", R"({"version": 7})");
  ASSERT_TRUE(f.state().set("source_dir", src.path().string()).ok());
  server.set_manifest(server.offer("999.0.0", "x").dump());
  Json info = check();
  EXPECT_EQ(info["source_found"], true);
  EXPECT_EQ(info["available"], nullptr);
  EXPECT_EQ(info["source_dir"], src.path().string());
  EXPECT_EQ(server.manifest_requests, 0);

  // The clock hasn't moved, so seeing the new version at once shows that a folder's answer is not
  // kept for the hour.
  write(src / "package.json", R"({"version": "999.1.0"})");
  info = check();
  EXPECT_EQ(info["available"], "999.1.0");
  EXPECT_EQ(server.manifest_requests, 0);
}

TEST_F(CheckUpdate, OnlineAnswerIsKeptForAnHour) {
  server.set_manifest(server.offer("999.0.0", "x", "Naujovės").dump());
  Json info = check();
  EXPECT_EQ(info.dump(), Json({{"current", current},
                               {"available", "999.0.0"},
                               {"notes", "Naujovės"},
                               {"source_dir", ""},
                               {"source_found", false}})
                             .dump());
  // Ten minutes in, the first offer still stands although the server has a newer one. Fifty more
  // make exactly 60, and at that point the answer is already stale and a second request goes out.
  advance(std::chrono::minutes(10));
  server.set_manifest(server.offer("999.5.0", "x").dump());
  EXPECT_EQ(check()["available"], "999.0.0");
  EXPECT_EQ(server.manifest_requests, 1);
  advance(std::chrono::minutes(50));
  EXPECT_EQ(check()["available"], "999.5.0");
  EXPECT_EQ(server.manifest_requests, 2);
}

// Stands outside the CheckUpdate fixture, which would give the state a manifest address. The
// server runs just to count requests, and the clock is moved so that an older kept answer can't
// hide one.
TEST(UpdateEndpoint, ABuildThatNamesNoAddressAsksNothingOnline) {
  Home home;
  Seams seams;
  advance(std::chrono::hours(2));
  ManifestServer server;
  testing_support::AppFixture f{Endpoints{}};
  EXPECT_EQ(update::manifest_url(f.state()), "");
  auto a = f.call("check_update");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["available"], nullptr);
  EXPECT_EQ(server.manifest_requests, 0);
}

TEST_F(CheckUpdate, FailuresAndNonOffersAreKeptForAnHourToo) {
  // Five ways to end up with no offer: an error status, text that isn't JSON, a version that isn't
  // a string, an older version and the running one.
  const std::vector<std::pair<std::string, int>> answers = {
      {"{}", 500},
      {"not json", 200},
      {R"({"version": 99, "platforms": {}})", 200},
      {server.offer("0.0.1", "x").dump(), 200},  // older than the running version
      {server.offer(current, "x").dump(), 200},
  };
  int requests = 0;
  for (const auto& [body, status] : answers) {
    SCOPED_TRACE(body);
    // With the 59 minutes of the round before, the last answer is now 119 minutes old, so this
    // round's check must ask again.
    advance(std::chrono::hours(1));
    server.set_manifest(body, status);
    EXPECT_EQ(check()["available"], nullptr);
    EXPECT_EQ(server.manifest_requests, ++requests);
    // A good offer now waits on the server, so a check that asked again within the hour would show
    // both in the answer and in the count.
    server.set_manifest(server.offer("999.0.0", "x").dump());
    advance(std::chrono::minutes(59));
    EXPECT_EQ(check()["available"], nullptr);
    EXPECT_EQ(server.manifest_requests, requests);
  }
}

TEST_F(CheckUpdate, AnUnreadableVersionFileLeadsOnline) {
  testing_support::TempDir src;
  // The byte 0xff makes the file invalid UTF-8, so it counts as not found, unlike a readable file
  // without a usable version, which would keep the check offline.
  write(src / "package.json", "{\"version\":\"999.0.0\xff\"}");
  ASSERT_TRUE(f.state().set("source_dir", src.path().string()).ok());
  server.set_manifest(server.offer("999.2.0", "x").dump());
  Json info = check();
  EXPECT_EQ(info["available"], "999.2.0");
  EXPECT_EQ(info["source_found"], false);
  // Once the answer comes from online, the folder is left blank even though source_dir is set in
  // the state.
  EXPECT_EQ(info["source_dir"], "");
}

}  // namespace
