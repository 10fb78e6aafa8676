/*
 * Desktop service calls land in in-memory lists that tests read back as copies; the openers and
 * the notifier guard theirs with a mutex. An attempt is stored before fail_with is consulted, so a
 * failed call still shows up.
 */
#include "fakes/recording_platform.h"

namespace fakes {

Status RecordingLinkOpener::open_link(const std::string& url) {
  // A link the rule refuses returns before the push, so opened() lists only links that passed.
  if (!platform::link_allowed(url)) return err("Nepalaikoma nuoroda");
  std::lock_guard g(mu_);
  opened_.push_back(url);
  if (fail_with) return err(*fail_with);
  return ok();
}

std::vector<std::string> RecordingLinkOpener::opened() const {
  std::lock_guard g(mu_);
  return opened_;
}

Status RecordingFileOpener::open_file(const std::filesystem::path& path) {
  std::lock_guard g(mu_);
  opened_.push_back(path);
  if (fail_with) return err(*fail_with);
  return ok();
}

std::vector<std::filesystem::path> RecordingFileOpener::opened() const {
  std::lock_guard g(mu_);
  return opened_;
}

Result<bool> FakeAutostart::is_enabled() {
  if (fail_with) return err(*fail_with);
  return enabled;
}

Status FakeAutostart::set_enabled(bool on) {
  calls.push_back(on);
  // On failure the argument stays in calls while enabled keeps its earlier value.
  if (fail_with) return err(*fail_with);
  enabled = on;
  return ok();
}

void RecordingNotifier::notify(const std::string& title, const std::string& body) {
  std::lock_guard g(mu_);
  shown_.emplace_back(title, body);
}

std::vector<std::pair<std::string, std::string>> RecordingNotifier::shown() const {
  std::lock_guard g(mu_);
  return shown_;
}

Result<std::filesystem::path> FixedDataDirs::data_dir() {
  if (!dir_) return err("Nerastas namų aplankas (HOME nenustatytas)");
  return *dir_;
}

}  // namespace fakes
