#include "update/watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "platform/events.h"
#include "update/check.h"
#include "update/config.h"

namespace update {
namespace {

constexpr std::uint32_t kMask =
    IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;

// Closes the inotify descriptor when the thread ends.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for events and reads what came: true when one of them concerns the
// version file or the kernel's queue overflowed (events were lost); nothing
// when the descriptor fails.
std::optional<bool> read_events(int fd) {
  alignas(inotify_event) char buf[16 * 1024];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && errno == EINTR) return false;
  if (n <= 0) return std::nullopt;
  bool counts = false;
  for (char* p = buf; p < buf + n;) {
    const auto* ev = reinterpret_cast<const inotify_event*>(p);
    if (ev->mask & IN_Q_OVERFLOW) counts = true;
    if (ev->len > 0 && concerns_version_file(ev->name)) counts = true;
    p += sizeof(inotify_event) + ev->len;
  }
  return counts;
}

// Drops every event already waiting, without waiting for more.
void drain(int fd) {
  alignas(inotify_event) char buf[16 * 1024];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    if (::read(fd, buf, sizeof buf) <= 0) return;
  }
}

void watch_folder(std::string current, std::filesystem::path dir) {
  Fd in{::inotify_init1(IN_CLOEXEC)};
  if (in.fd < 0) return;
  if (::inotify_add_watch(in.fd, dir.c_str(), kMask | IN_ONLYDIR) < 0) return;
  const auto settle = config().settle;
  std::optional<std::string> announced;
  for (;;) {
    auto counts = read_events(in.fd);
    if (!counts) return;
    if (!*counts) continue;
    std::this_thread::sleep_for(settle);
    drain(in.fd);
    UpdateInfo info = check(current, dir);
    if (!info.available || info.available == announced) continue;
    announced = info.available;
    platform::emit_event("update-available", nlohmann::ordered_json(info));
  }
}

}  // namespace

bool concerns_version_file(std::string_view entry_name) { return entry_name == "package.json"; }

void watch(std::string current, std::filesystem::path dir) {
  try {
    std::thread(watch_folder, std::move(current), std::move(dir)).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the folder goes unwatched, as when it is missing.
  }
}

}  // namespace update
