/*
 * Holds the process's one set of platform services behind a mutex and hands out copies, whose
 * shared pointers keep a layer alive after it is replaced.
 */
#include "app/platform_services.h"

#include <mutex>

namespace app {
namespace {

std::mutex g_services_mu;
PlatformServices g_services;

void fill_defaults(PlatformServices& s) {
  if (!s.autostart) s.autostart = platform::make_autostart();
  if (!s.links) s.links = platform::make_link_opener();
  if (!s.files) s.files = platform::make_file_opener();
  if (!s.data_dirs) s.data_dirs = platform::make_data_dirs();
}

}  // namespace

PlatformServices platform_services() {
  std::lock_guard lk(g_services_mu);
  // Fills empty members only, so layers already made or set stay.
  fill_defaults(g_services);
  return g_services;
}

void set_platform_services(PlatformServices services) {
  std::lock_guard lk(g_services_mu);
  g_services = std::move(services);
  fill_defaults(g_services);
}

}  // namespace app
