#pragma once
// Recording stand-ins for the desktop services: they remember what they
// were asked and can be told to fail.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/autostart.h"
#include "platform/data_dir.h"
#include "platform/notifier.h"
#include "platform/opener.h"

namespace fakes {

// Applies the same link rule as the real opener, then records the link.
class RecordingLinkOpener : public platform::LinkOpener {
 public:
  Status open_link(const std::string& url) override;
  std::vector<std::string> opened() const;
  std::optional<std::string> fail_with;  // the launcher's error text

 private:
  mutable std::mutex mu_;
  std::vector<std::string> opened_;
};

class RecordingFileOpener : public platform::FileOpener {
 public:
  Status open_file(const std::filesystem::path& path) override;
  std::vector<std::filesystem::path> opened() const;
  std::optional<std::string> fail_with;

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> opened_;
};

class FakeAutostart : public platform::Autostart {
 public:
  Result<bool> is_enabled() override;
  Status set_enabled(bool enabled) override;
  bool enabled = false;
  std::optional<std::string> fail_with;  // both operations fail with it
  std::vector<bool> calls;               // every set_enabled argument
};

class RecordingNotifier : public platform::Notifier {
 public:
  void notify(const std::string& title, const std::string& body) override;
  std::vector<std::pair<std::string, std::string>> shown() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> shown_;
};

class FixedDataDirs : public platform::DataDirs {
 public:
  explicit FixedDataDirs(std::optional<std::filesystem::path> dir) : dir_(std::move(dir)) {}
  Result<std::filesystem::path> data_dir() override;

 private:
  std::optional<std::filesystem::path> dir_;
};

}  // namespace fakes
