/*
 * Hands links and files to the desktop's default applications through GIO. Both openers end in
 * launch_uri, but only links pass the scheme check first.
 */
#include "platform/opener.h"

#include <gio/gio.h>

namespace platform {
namespace {

// GIO sets error on failure; its message is copied before the error is freed.
Status launch_uri(const char* uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return ok();
  std::string text = error && error->message ? error->message : "nepavyko atidaryti";
  if (error) g_error_free(error);
  return err(text);
}

class GioLinkOpener final : public LinkOpener {
 public:
  Status open_link(const std::string& url) override {
    if (!link_allowed(url)) return err("Nepalaikoma nuoroda");
    return launch_uri(url.c_str());
  }
};

class GioFileOpener final : public FileOpener {
 public:
  Status open_file(const std::filesystem::path& path) override {
    // The path becomes a file: URI with special characters escaped. It skips link_allowed, which
    // would refuse that scheme. The URI and the GFile are owned here and released after the
    // launch.
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    Status s = launch_uri(uri);
    g_free(uri);
    g_object_unref(file);
    return s;
  }
};

bool starts_with_lower(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool link_allowed(std::string_view url) {
  return starts_with_lower(url, "http://") || starts_with_lower(url, "https://") ||
         starts_with_lower(url, "mailto:");
}

std::unique_ptr<LinkOpener> make_link_opener() { return std::make_unique<GioLinkOpener>(); }
std::unique_ptr<FileOpener> make_file_opener() { return std::make_unique<GioFileOpener>(); }

}  // namespace platform
