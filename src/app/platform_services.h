#pragma once
// The platform layers that the core's commands use: the login item, the
// link and file openers and the data-folder lookup. The real ones unless a
// test replaces them.
#include <memory>

#include "platform/autostart.h"
#include "platform/data_dir.h"
#include "platform/opener.h"

namespace app {

struct PlatformServices {
  std::shared_ptr<platform::Autostart> autostart;
  std::shared_ptr<platform::LinkOpener> links;
  std::shared_ptr<platform::FileOpener> files;
  std::shared_ptr<platform::DataDirs> data_dirs;
};

// The current services (made on first use).
PlatformServices platform_services();
// Replaces them; members left empty get the real layer.
void set_platform_services(PlatformServices services);

}  // namespace app
