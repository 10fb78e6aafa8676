// The signing-identity test that picks the vault over the secrets file.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "secrets/secrets.h"
#include "util/text.h"

#ifndef TB_SIGNING_NAME
#define TB_SIGNING_NAME ""
#endif
#ifndef TB_SIGNING_NAME_LEGACY
#define TB_SIGNING_NAME_LEGACY ""
#endif

extern char** environ;

namespace secrets {
namespace {

// Replaces every byte sequence that is not UTF-8 with U+FFFD.
std::string lossy_utf8(const std::string& in) {
  // Walks the input once, copying each well-formed sequence whole and putting U+FFFD in place of a
  // byte that starts none.
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    // The lead byte's high bits give the length: 0xC4 >> 5 is 6, so two bytes. A stray
    // continuation byte, or 0xF8 and above, gives 0 and is replaced.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // This bound comes before any look at s[i + k], so a sequence cut off at the end of the input
    // is not read past it.
    bool good = len > 0 && i + len <= n;
    for (std::size_t k = 1; good && k < len; ++k) good = (s[i + k] & 0xC0) == 0x80;
    // 0xC0 and 0xC1 would spell characters below 0x80 in two bytes, which UTF-8 forbids.
    if (good && len == 2) good = c >= 0xC2;
    if (good && len == 3) {
      unsigned cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      // Rejects overlong forms of values below 0x800, and the surrogate range, which has no place
      // in UTF-8.
      good = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (good && len == 4) {
      unsigned cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                    (s[i + 3] & 0x3F);
      good = cp >= 0x10000 && cp <= 0x10FFFF;
    }
    if (good) {
      out.append(in, i, len);
      i += len;
    } else {
      // One step is one byte, so a broken sequence can give several marks: E2 82 41 becomes two
      // U+FFFD and then "A".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Runs codesign on the bundle, giving stderr followed by stdout, or nothing
// when it cannot be started.
std::optional<std::string> run_codesign(const std::filesystem::path& bundle) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of the child; the copies that adddup2 makes on 1 and
  // 2 are without the flag and survive the exec.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  std::string prog = "/usr/bin/codesign", a1 = "-dv", a2 = "--verbose=2", a3 = bundle.string();
  std::array<char*, 5> argv{prog.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
  // The parent's write ends are closed straight after the spawn, whether or not it worked: while
  // one stays open, its pipe gives no end of file and the loop below would wait forever.
  posix_spawn_file_actions_destroy(&fa);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return std::nullopt;
  }
  // Read both pipes without letting either fill up.
  std::string out, errs;
  std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        std::string& dst = k == 0 ? out : errs;
        // Past 1 MiB the bytes are still read but dropped, so the child does not block on a full
        // pipe. The size is tested before appending, so the text may pass the mark by part of one
        // buffer.
        if (dst.size() < (std::size_t(1) << 20)) dst.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        // poll skips an entry with a negative descriptor, which leaves the other pipe to be read
        // alone.
        fds[k].fd = -1;
        --open_fds;
      }
    }
  }
  // Descriptors are still open here only when poll failed and broke the loop.
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  // Reaps the child so that no zombie stays. Its exit status is not consulted; the text alone
  // decides.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return lossy_utf8(errs) + lossy_utf8(out);
}

}  // namespace

bool authority_listed(std::string_view output, const std::string& current,
                      const std::string& legacy) {
  std::size_t pos = 0;
  // With "a\nb" the newline is at 1, so the second line starts at 2. Text ending in a newline
  // gives one last empty line, which matches nothing.
  while (pos <= output.size()) {
    std::size_t nl = output.find('\n', pos);
    std::string_view line = output.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    std::string t(util::text::trim_ascii(line));
    // The whole trimmed line must be equal, so a longer name that merely begins with ours does not
    // match. An empty name is skipped, or a bare "Authority=" line would match it.
    if ((!current.empty() && t == "Authority=" + current) ||
        (!legacy.empty() && t == "Authority=" + legacy))
      return true;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return false;
}

bool signed_with_own_cert() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return false;
  std::optional<std::filesystem::path> bundle;
  // Climbs to the nearest enclosing folder ending in ".app": "/opt/X.app/Contents/x" gives
  // "/opt/X.app". The root is its own parent, which ends the climb.
  for (auto p = exe;; p = p.parent_path()) {
    if (p.extension() == ".app") {
      bundle = p;
      break;
    }
    if (p == p.parent_path() || p.empty()) break;
  }
  if (!bundle) return false;
  auto text = run_codesign(*bundle);
  if (!text) return false;
  return authority_listed(*text, TB_SIGNING_NAME, TB_SIGNING_NAME_LEGACY);
}

}  // namespace secrets
