/*
 * Checks where the data folder lies and how it is created, which links may open, the autostart
 * entry and the notifier, using real files in temporary folders and the real process environment.
 * Environment variables belong to the whole process, so EnvVar sets them for a block and puts the
 * old state back at its end. Most calls return a result that has to be checked with ok() before
 * its value is read.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/autostart.h"
#include "platform/data_dir.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// A file that cannot be opened gives an empty string, so the searches in the caller fail instead
// of this helper.
std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Sets an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied before the variable is changed, because setenv may invalidate the
    // pointer getenv returned.
    if (const char* old = getenv(name)) old_ = old;
    // A null value removes the variable, which differs from setting it to an empty string.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive this object; string literals do.
  const char* name_;
  // Empty means the variable was not set before, and the destructor then removes it.
  std::optional<std::string> old_;
};

TEST(DataDir, FollowsXdgDataHomeThenHome) {
  // Made once, before the variables change, so each block below also shows that the environment is
  // read at the call to data_dir() and not here.
  auto dirs = platform::make_data_dirs();
  {
    EnvVar x("XDG_DATA_HOME", "/srv/duomenys"), h("HOME", "/home/ona");
    EXPECT_EQ(*dirs->data_dir(), "/srv/duomenys/lt.brindle.tarnbell");
  }
  {
    // A relative XDG_DATA_HOME is ignored and the path is built from HOME.
    EnvVar x("XDG_DATA_HOME", "santykinis"), h("HOME", "/home/ona");
    EXPECT_EQ(*dirs->data_dir(), "/home/ona/.local/share/lt.brindle.tarnbell");
  }
  {
    EnvVar x("XDG_DATA_HOME", nullptr), h("HOME", nullptr);
    EXPECT_FALSE(dirs->data_dir().ok());
  }
}

TEST(DataDir, IsCreatedOwnerOnlyWithItsParents) {
  TempDir tmp;
  auto dir = tmp / "a" / "b" / "lt.brindle.tarnbell";
  ::umask(022);
  ASSERT_TRUE(platform::create_data_dir(dir).ok());
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // Under the umask of 022 a folder made with default permissions would be 0755, so 0700 shows
  // that the mode is asked for explicitly.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(platform::create_data_dir(dir).ok());  // already there

  // A plain file in the way is an error both as a parent and as the target itself; "already
  // exists" is success only for a folder.
  std::ofstream(tmp / "file") << "x";
  auto blocked = platform::create_data_dir(tmp / "file" / "sub");
  EXPECT_FALSE(blocked.ok());
  EXPECT_FALSE(platform::create_data_dir(tmp / "file").ok());
}

// The scheme is compared without regard to case and must start at the very first character, so a
// leading space or dash is enough to refuse. The web schemes need both slashes and something after
// them.
TEST(Links, OnlyWebAndMailLinksMayOpen) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b=c", true},
      {"http://x", true},
      {"mailto:ona@pastas.lt", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"MailTo:x@y.lt", true},
      {"https:/", false},
      {"http:/", false},
      {"mailto", false},
      {"ftp://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://example.com", false},
      {"-https://x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::link_allowed(c.url), c.allowed) << c.url;
  // The real opener refuses before launching anything.
  auto opener = platform::make_link_opener();
  auto st = opener->open_link("file:///etc/passwd");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Nepalaikoma nuoroda");
}

TEST(Autostart, EntryStartsTheProgramHiddenAndCanBeSwitched) {
  TempDir tmp;
  auto dir = tmp / "config" / "autostart";
  auto a = platform::make_autostart(dir, "/opt/Tarnbell Paštas/tarnbell");
  // A failed query would turn into true and fail the test. Only a real "off" passes, although the
  // folder does not exist yet.
  EXPECT_EQ(a->is_enabled().value_or(true), false);
  ASSERT_TRUE(a->set_enabled(true).ok());
  EXPECT_TRUE(*a->is_enabled());
  std::string text = read(dir / "lt.brindle.tarnbell.desktop");
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  // The path contains a space, so Exec needs quotes, while TryExec holds one bare path. The
  // leading line break in the search proves that the key starts its own line.
  EXPECT_NE(text.find("\nExec=\"/opt/Tarnbell Paštas/tarnbell\" --hidden\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nTryExec=/opt/Tarnbell Paštas/tarnbell\n"), std::string::npos) << text;
  ASSERT_TRUE(a->set_enabled(true).ok());  // again: no harm
  ASSERT_TRUE(a->set_enabled(false).ok());
  EXPECT_FALSE(*a->is_enabled());
  EXPECT_FALSE(std::filesystem::exists(dir / "lt.brindle.tarnbell.desktop"));
  EXPECT_TRUE(a->set_enabled(false).ok());  // already off
}

// Exec is escaped twice: first a backslash goes before a quote, backtick, dollar sign or
// backslash, then each backslash is doubled for the file format. So "b\c" becomes "b\\c" and then
// "b\\\\c" in the file. TryExec gets only the second step, and "%" is doubled in Exec alone, where
// it would otherwise start a field code.
TEST(Autostart, ExecLineQuotesAwkwardPaths) {
  struct Case {
    const char* exe;
    const char* exec;
    const char* try_exec;
  } cases[] = {
      {"/usr/bin/tarnbell", "Exec=\"/usr/bin/tarnbell\" --hidden\n", "TryExec=/usr/bin/tarnbell\n"},
      {"/a/100%/t", "Exec=\"/a/100%%/t\" --hidden\n", "TryExec=/a/100%/t\n"},
      {"/a/$HOME/`x`/t", "Exec=\"/a/\\\\$HOME/\\\\`x\\\\`/t\" --hidden\n", "TryExec=/a/$HOME/`x`/t\n"},
      {"/a/\"q\"/t", "Exec=\"/a/\\\\\"q\\\\\"/t\" --hidden\n", "TryExec=/a/\"q\"/t\n"},
      {"/a/b\\c", "Exec=\"/a/b\\\\\\\\c\" --hidden\n", "TryExec=/a/b\\\\c\n"},
  };
  for (const auto& c : cases) {
    const std::string entry = platform::desktop_entry(c.exe);
    EXPECT_NE(entry.find(c.exec), std::string::npos) << entry;
    EXPECT_NE(entry.find(c.try_exec), std::string::npos) << entry;
  }
}

TEST(Autostart, FailuresGiveTheSystemText) {
  TempDir tmp;
  std::ofstream(tmp / "plain") << "x";
  // The parent is a plain file, so the folder cannot be created. Switching on reports that, while
  // asking for the state still answers "off".
  auto a = platform::make_autostart(tmp / "plain" / "autostart", "/usr/bin/tarnbell");
  auto st = a->set_enabled(true);
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(st.error().empty());
  EXPECT_FALSE(*a->is_enabled());
}

TEST(Notifier, ShowingWithoutANotificationServiceIsQuiet) {
  // Must be set before the notifier is made. No socket exists at this path, so there is no bus to
  // reach; notify() returns nothing, and getting to the end without a crash or an exception is the
  // whole check.
  EnvVar bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  auto n = platform::make_notifier();
  n->notify("Naujas laiškas", "Ona: Susitikimas rytoj");
  n->notify("", "");
  SUCCEED();
}

}  // namespace
