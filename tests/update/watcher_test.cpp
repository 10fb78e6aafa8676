// The folder watcher: inotify events on the source folder, a settling pause,
// one "update-available" per newly seen version.
#include <gtest/gtest.h>

#include "platform/events.h"
#include "update/check.h"
#include "update/watcher.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using namespace std::chrono_literals;

class Watcher : public ::testing::Test {
 protected:
  Watcher() {
    seams.change([](update::Config& c) { c.settle = kSettle; });
    platform::set_event_sink(events);
  }
  ~Watcher() override { platform::set_event_sink(nullptr); }

  void set_version(const std::string& v) { write(dir / "package.json", R"({"version": ")" + v + R"("})"); }
  // The events once `expect` have come and no further one follows within a
  // few settling pauses.
  std::vector<std::pair<std::string, Json>> settled(std::size_t expect) {
    auto seen = events->wait_for(expect, 10s);
    if (seen.size() != expect) return seen;
    return events->wait_for(expect + 1, kSettle * 3);
  }
  // Starts watching and gives the thread a moment to set up its watch.
  void start(const fs::path& d) {
    update::watch("0.1.0", d);
    std::this_thread::sleep_for(500ms);
  }

  static constexpr std::chrono::milliseconds kSettle{400};
  Seams seams;
  std::shared_ptr<Events> events = std::make_shared<Events>();
  testing_support::TempDir dir;
};

TEST_F(Watcher, ABurstOfWritesGivesOneEventAfterTheWritesSettle) {
  write(dir / "CHANGELOG.md", "## 999.0.0\nNauja\n");
  start(dir.path());
  auto first = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    set_version("999.0.0");
    std::this_thread::sleep_for(40ms);
  }
  auto seen = events->wait_for(1, 5s);
  auto after = std::chrono::steady_clock::now() - first;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_GE(after, kSettle);
  EXPECT_EQ(seen[0].first, "update-available");
  EXPECT_EQ(seen[0].second.dump(), Json(update::check("0.1.0", dir.path())).dump());
  EXPECT_EQ(seen[0].second["notes"], "## 999.0.0\nNauja");
  EXPECT_EQ(settled(1).size(), 1u);
}

TEST_F(Watcher, EachNewlySeenVersionIsAnnouncedOnce) {
  start(dir.path());
  struct Step {
    const char* version;
    const char* announced;  // nullptr: no event
  };
  const Step steps[] = {
      {"999.0.0", "999.0.0"},
      {"999.0.0", nullptr},    // the same version again
      {"999.1.0", "999.1.0"},  // higher
      {"999.0.5", "999.0.5"},  // lower than the last one, still newer than the running one
      {"0.1.0", nullptr},      // back to the running version
      {"999.0.5", nullptr},    // and to the one already announced
  };
  std::size_t count = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.version);
    set_version(s.version);
    if (s.announced) ++count;
    auto seen = settled(count);
    ASSERT_EQ(seen.size(), count);
    if (s.announced) {
      EXPECT_EQ(seen.back().second["available"], s.announced);
    }
  }
}

// A newer version waits in the folder unannounced: any check would announce it.
TEST_F(Watcher, OnlyTheFolderOwnVersionFileCounts) {
  set_version("999.0.0");
  fs::create_directories(dir / "sub");
  start(dir.path());
  write(dir / "CHANGELOG.md", "## 999.0.0\nPataisyta\n");
  write(dir / "Package.json", R"({"version": "999.2.0"})");
  write(dir / "sub" / "package.json", R"({"version": "999.3.0"})");
  write(dir / "package.json.tmp", R"({"version": "999.4.0"})");
  EXPECT_TRUE(settled(0).empty());
  fs::remove(dir / "package.json");
  EXPECT_TRUE(settled(0).empty());
  // Renaming a new version file into place counts.
  write(dir / "sub" / "next.json", R"({"version": "999.5.0"})");
  fs::rename(dir / "sub" / "next.json", dir / "package.json");
  auto seen = events->wait_for(1, 5s);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second["available"], "999.5.0");
}

TEST_F(Watcher, AFolderMissingAtStartIsNeverWatched) {
  fs::path later = dir / "later";
  start(later);
  fs::create_directories(later);
  write(later / "package.json", R"({"version": "999.0.0"})");
  std::this_thread::sleep_for(100ms);
  write(later / "package.json", R"({"version": "999.1.0"})");
  EXPECT_TRUE(settled(0).empty());
}

}  // namespace
