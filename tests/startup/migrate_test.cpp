/*
 * Checks the start-up helpers that look for the hidden flag, move the legacy data folder and
 * replace the legacy autostart entry. The tests of the two migrations lay out files in a temporary
 * folder, call the helper and compare what is then on disk. Enabling autostart is a callback, so
 * those tests count its calls and leave the desktop's login entries alone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "startup/setup.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Replaces an existing file. The stream is a temporary, so the text is flushed and the file closed
// when the statement ends, before the helper under test looks at it.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A missing file reads as an empty string, so a comparison with real text fails without an
// exception.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HiddenFlag, OnlyTheExactArgument) {
  using Args = std::vector<std::string>;
  // The whole argument must equal "--hidden", case included, at any place after the program's
  // name.
  const std::pair<Args, bool> cases[] = {
      {{"/usr/bin/tarnbell"}, false},
      {{"/usr/bin/tarnbell", "--hidden", "x"}, true},
      {{"/usr/bin/tarnbell", "x", "--hidden"}, true},
      {{"/usr/bin/tarnbell", "--hidden=1"}, false},
      {{"/usr/bin/tarnbell", "--Hidden"}, false},
      {{"/usr/bin/tarnbell", "--hiddenx", "-hidden"}, false},
  };
  for (const auto& [args, hidden] : cases) EXPECT_EQ(startup::hidden_requested(args), hidden) << args.back();
}

TEST(MigrateDataDir, MovesTheLegacyFolderOnlyWhenNothingIsInPlace) {
  testing_support::TempDir tmp;
  const fs::path dir = tmp / "lt.brindle.tarnbell";
  const fs::path legacy = tmp / "lt.jurvo.selvasai";

  write(legacy / "selvas.sqlite3", "old");
  startup::migrate_data_dir(dir);
  EXPECT_EQ(read(dir / "selvas.sqlite3"), "old");
  EXPECT_FALSE(fs::exists(legacy));

  // Both present: the legacy folder stays untouched.
  write(legacy / "selvas.sqlite3", "older");
  startup::migrate_data_dir(dir);
  EXPECT_EQ(read(dir / "selvas.sqlite3"), "old");
  EXPECT_EQ(read(legacy / "selvas.sqlite3"), "older");

  // A file where the folder belongs also counts as present.
  const fs::path other = tmp / "sub" / "lt.brindle.tarnbell";
  write(other, "file");
  write(tmp / "sub" / "lt.jurvo.selvasai" / "x", "x");
  startup::migrate_data_dir(other);
  EXPECT_EQ(read(other), "file");

  // Neither present: nothing is created.
  startup::migrate_data_dir(tmp / "none" / "lt.brindle.tarnbell");
  // Not even the parent folder may appear.
  EXPECT_FALSE(fs::exists(tmp / "none"));
}

// Enabling is due when a legacy entry exists or the current entry starts something else. The
// program's name in the Exec line decides, not its folder: /opt/x/tarnbell is ours, while an entry
// without Exec counts as foreign.
TEST(MigrateAutostart, EnablesOnlyForALegacyOrForeignEntry) {
  struct Case {
    const char* name;
    bool legacy;
    const char* current;  // nullptr: no current entry
    bool enabled;
  };
  const Case cases[] = {
      {"nothing there", false, nullptr, false},
      {"legacy only", true, nullptr, true},
      {"legacy and ours", true, "[Desktop Entry]\nExec=\"/usr/bin/tarnbell\" --hidden\n", true},
      {"ours", false, "[Desktop Entry]\nExec=\"/usr/bin/tarnbell\" --hidden\n", false},
      {"ours elsewhere", false, "[Desktop Entry]\nExec=/opt/x/tarnbell --hidden\n", false},
      {"another program", false, "[Desktop Entry]\nExec=\"/usr/bin/selvas\" --hidden\n", true},
      {"no Exec line", false, "[Desktop Entry]\nName=Tarnbell\n", true},
  };
  for (const auto& c : cases) {
    testing_support::TempDir tmp;
    const fs::path dir = tmp / "autostart";
    fs::create_directories(dir);
    if (c.legacy) write(dir / "Kelvora.desktop", "[Desktop Entry]\n");
    if (c.current) write(dir / "lt.brindle.tarnbell.desktop", c.current);
    int calls = 0;
    startup::migrate_autostart(dir, [&] {
      ++calls;
      return Status(err("refused"));  // a failure to enable is ignored
    });
    EXPECT_EQ(calls, c.enabled ? 1 : 0) << c.name;
    // The legacy entry goes away even though enabling has just failed.
    EXPECT_FALSE(fs::exists(dir / "Kelvora.desktop")) << c.name;
  }
}

TEST(MigrateAutostart, WithoutAFolderNothingHappens) {
  int calls = 0;
  // An empty path stands for having no autostart folder.
  startup::migrate_autostart({}, [&] {
    ++calls;
    return ok();
  });
  EXPECT_EQ(calls, 0);
}

}  // namespace
