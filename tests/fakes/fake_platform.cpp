/*
 * In-memory doubles: a test sets `fail` or `dir` to choose the outcome and reads the recorded
 * calls afterwards.
 */
#include "fakes/fake_platform.h"

namespace fakes {

Result<bool> FakeAutostart::is_enabled() {
  if (fail) return err(*fail);
  return enabled;
}

Status FakeAutostart::set_enabled(bool on) {
  // Counted before the failure check, so a refused call still shows while `enabled` stays
  // unchanged.
  ++sets;
  if (fail) return err(*fail);
  enabled = on;
  return ok();
}

Status FakeLinkOpener::open_link(const std::string& url) {
  opened.push_back(url);
  if (fail) return err(*fail);
  return ok();
}

Status FakeFileOpener::open_file(const std::filesystem::path& path) {
  opened.push_back(path);
  if (fail) return err(*fail);
  return ok();
}

Result<std::filesystem::path> FakeDataDirs::data_dir() {
  if (!dir) return err("HOME nenustatytas");
  return *dir;
}

}  // namespace fakes
