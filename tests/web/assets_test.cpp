/*
 * Compares the table of interface files with the build folder TB_UI_DIST, follows the references
 * of the entry page and the style sheets back into the table, and checks that lookups take exact
 * paths only. The tests on AssetTable need a filled table and are skipped without one; those for
 * content types and damaged data run in any build.
 */
#include "web/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kDist = TB_UI_DIST;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A failure is recorded and gives an empty text, so a caller that can't go on without the body has
// to check for that.
std::string served(const std::string& path) {
  auto r = web::serve_asset(path);
  EXPECT_TRUE(r.ok()) << path << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? r->body : std::string();
}

class AssetTable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (web::asset_table().empty()) GTEST_SKIP() << "built without the interface";
  }
};

TEST_F(AssetTable, HoldsEveryBuiltFileWithItsBytesAndType) {
  std::set<std::string> on_disk;
  // Disk paths are brought to the table's form: assets/a.js under the build folder becomes
  // /assets/a.js. Folders have no entry of their own.
  for (const auto& e : fs::recursive_directory_iterator(kDist))
    if (e.is_regular_file()) on_disk.insert("/" + fs::relative(e.path(), kDist).generic_string());
  std::set<std::string> in_table;
  for (const auto& a : web::asset_table()) in_table.insert(a.path);
  // Comparing whole sets catches both a file missing from the table and an entry whose file is
  // gone.
  EXPECT_EQ(on_disk, in_table);

  const std::map<std::string, std::string> kTypeByExt = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
      {".woff2", "font/woff2"}, {".svg", "image/svg+xml"}, {".png", "image/png"}};
  for (const auto& path : on_disk) {
    auto r = web::serve_asset(path);
    ASSERT_TRUE(r.ok()) << path;
    // The leading slash has to go, because joining an absolute path would discard kDist.
    EXPECT_EQ(r->body, read_file(kDist / path.substr(1))) << path;
    auto ext = fs::path(path).extension().string();
    if (kTypeByExt.count(ext)) {
      // Only the start is compared, so "text/html; charset=utf-8" cut to 9 characters matches
      // "text/html". Extensions not in the map go unchecked.
      EXPECT_EQ(std::string(r->content_type).substr(0, kTypeByExt.at(ext).size()), kTypeByExt.at(ext)) << path;
    }
  }
}

TEST_F(AssetTable, EveryFileThePageRefersToIsPresent) {
  std::string index = served("/index.html");
  ASSERT_FALSE(index.empty());
  // The entry page as the window expects it.
  EXPECT_NE(index.find("<html lang=\"lt\">"), std::string::npos);
  EXPECT_NE(index.find("charset=\"UTF-8\""), std::string::npos);
  EXPECT_NE(index.find("<title>Tarnbell</title>"), std::string::npos);
  EXPECT_NE(index.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(index.find("type=\"module\""), std::string::npos);

  std::vector<std::string> refs;
  std::regex attr(R"re((?:src|href)="([^"]+)")re");
  for (std::sregex_iterator it(index.begin(), index.end(), attr), end; it != end; ++it) refs.push_back((*it)[1]);
  bool has_script = false, has_style = false;
  for (const auto& a : web::asset_table()) {
    std::string path = a.path;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".css") == 0) {
      std::string css = served(path);
      // Takes only paths that start with a slash, quoted or not; relative and data: references in
      // a style sheet are not collected.
      std::regex url(R"re(url\(\s*["']?(/[^"')]+)["']?\s*\))re");
      for (std::sregex_iterator it(css.begin(), css.end(), url), end; it != end; ++it) refs.push_back((*it)[1]);
    }
  }
  for (const auto& ref : refs) {
    if (ref.rfind("/", 0) != 0) continue;  // remote or data: references are not ours
    // Drops a query or fragment, so /assets/f.woff2?v=1 is looked up as /assets/f.woff2.
    std::string path = ref.substr(0, ref.find_first_of("?#"));
    EXPECT_NE(web::find_asset(path), nullptr) << "missing " << path;
    if (path.ends_with(".js")) has_script = true;
    if (path.ends_with(".css")) has_style = true;
  }
  EXPECT_TRUE(has_script);
  EXPECT_TRUE(has_style);
}

TEST_F(AssetTable, RefusesPathsNotInTheTable) {
  // Nothing is normalised before the lookup: not letter case, dot segments, doubled slashes or
  // percent escapes, and "/" doesn't stand for the entry page.
  for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/./index.html",
                           "/assets/../index.html", "/assets/", "/nope.js", "/index.html%00", "//index.html"}) {
    EXPECT_EQ(web::find_asset(path), nullptr) << path;
    EXPECT_FALSE(web::serve_asset(path).ok()) << path;
  }
}

TEST(ContentType, FollowsTheExtension) {
  // The extension is matched in lower case only and taken from the last path segment, so the dot
  // in /assets.d/noext doesn't count.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-1.js", "text/javascript; charset=utf-8"},
      {"/assets/index-1.css", "text/css; charset=utf-8"},
      {"/assets/f.woff2", "font/woff2"},
      {"/logo.svg", "image/svg+xml"},
      {"/a.PNG", "application/octet-stream"},
      {"/assets.d/noext", "application/octet-stream"},
      {"/x.", "application/octet-stream"},
  };
  for (auto [path, type] : cases) EXPECT_EQ(web::content_type_for(path), type) << path;
}

}  // namespace

namespace {

TEST(AssetDecompress, DamagedDataIsAnErrorNotGarbage) {
  static const unsigned char junk[] = {0x1b, 0xff, 0x00, 0x42, 0x13};
  web::Asset bad{"/bad.js", junk, sizeof junk, 64};
  auto r = web::decompress(bad);
  ASSERT_FALSE(r.ok());
  // The message has to name the asset that failed to unpack.
  EXPECT_NE(r.error().find("/bad.js"), std::string::npos);
}

}  // namespace
