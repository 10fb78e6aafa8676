#include "update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/http.h"
#include "update/minisign.h"
#include "util/fmt.h"

namespace fs = std::filesystem;

namespace update {
namespace {

constexpr std::size_t kMaxPackage = std::size_t(512) << 20;

std::string os_error(int e) { return std::strerror(e); }

// Removes the temporary file unless the rename took it.
struct TempFile {
  std::string path;
  int fd = -1;
  bool kept = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace

bool comment_names_version(std::string_view comment, std::string_view version) {
  const std::string want = "version:" + std::string(version);
  std::size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    std::size_t e = i;
    while (e < comment.size() && comment[e] != ' ' && comment[e] != '\t') ++e;
    if (e > i && comment.substr(i, e - i) == want) return true;
    i = e;
  }
  return false;
}

Status verify_package(const Offer& offer, std::string_view pubkey, std::string_view package) {
  TB_ASSIGN(auto key, minisign::parse_public_key(pubkey));
  TB_ASSIGN(auto sig, minisign::parse_signature(offer.signature));
  TB_TRY(minisign::verify(key, sig, package));
  if (!comment_names_version(sig.trusted_comment, offer.version))
    return err(util::fmt("parašas skirtas ne versijai {}", offer.version));
  return ok();
}

Status replace_executable(const fs::path& target, std::string_view bytes) {
  if (target.empty()) return err("nežinoma programos vieta");
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return err(os_error(errno));
  if (!S_ISREG(st.st_mode)) return err("programos vieta ne failas");

  TempFile tmp;
  std::string pattern = target.string() + ".atnaujinimas-XXXXXX";
  tmp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (tmp.fd < 0) return err(os_error(errno));
  tmp.path = pattern;
  TB_TRY(write_all(tmp.fd, bytes));
  if (::fchmod(tmp.fd, st.st_mode & 07777) != 0) return err(os_error(errno));
  if (::fsync(tmp.fd) != 0) return err(os_error(errno));
  if (::close(tmp.fd) != 0) {
    tmp.fd = -1;
    return err(os_error(errno));
  }
  tmp.fd = -1;
  if (::rename(tmp.path.c_str(), target.c_str()) != 0) return err(os_error(errno));
  tmp.kept = true;
  // The rename itself reaches the disk with the folder.
  int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok();
}

Status install_package(const Offer& offer, std::string_view pubkey, const fs::path& target) {
  if (offer.url.rfind("https://", 0) != 0) return err("paketo adresas turi būti https");
  http::Request req = http::get(offer.url);
  req.timeout = std::chrono::minutes(15);
  req.max_reply_bytes = kMaxPackage;
  TB_ASSIGN(http::Response resp, http::send(req));
  if (!resp.success()) return err(util::fmt("paketo atsisiųsti nepavyko: HTTP {}", resp.status));
  TB_TRY(verify_package(offer, pubkey, resp.body));
  return replace_executable(target, resp.body);
}

}  // namespace update
