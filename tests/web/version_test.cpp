// One version everywhere: what the update check compares and the page shows,
// the application context, the interface package and the desktop metainfo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support/source_dir.h"
#include "update/config.h"
#include "web/context.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Version, IsTheSameInTheCoreThePackageAndTheDesktopFiles) {
  const std::string version(web::kVersion);
  ASSERT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+)"))) << version;
  EXPECT_EQ(update::running_version(), version);

  const fs::path ui = testing_support::source_dir() / "ui";
  auto package = nlohmann::json::parse(text_of(ui / "package.json"), nullptr, false);
  ASSERT_TRUE(package.is_object());
  EXPECT_EQ(package.value("version", ""), version) << "ui/package.json";
  auto lock = nlohmann::json::parse(text_of(ui / "package-lock.json"), nullptr, false);
  ASSERT_TRUE(lock.is_object());
  EXPECT_EQ(lock.value("version", ""), version) << "ui/package-lock.json";
  EXPECT_EQ(lock["packages"][""].value("version", ""), version) << "ui/package-lock.json";

  // The metainfo made by this build's configure step.
  const fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string metainfo = text_of(build / "generated" / "lt.brindle.tarnbell.metainfo.xml");
  EXPECT_NE(metainfo.find("<release version=\"" + version + "\""), std::string::npos) << metainfo;
}

}  // namespace
