#pragma once
// Opening links and files in the user's default applications (GIO).
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace platform {

// Links that may leave the program: http, https and mailto, the scheme
// matched without regard to ASCII case.
bool link_allowed(std::string_view url);

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Opens the link unchanged. "Nepalaikoma nuoroda" for any other kind of
  // link (nothing is run); the launcher's error text when it fails.
  virtual Status open_link(const std::string& url) = 0;
};

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Opens a local file in its default application; the launcher's error
  // text when it fails.
  virtual Status open_file(const std::filesystem::path& path) = 0;
};

std::unique_ptr<LinkOpener> make_link_opener();
std::unique_ptr<FileOpener> make_file_opener();

}  // namespace platform
