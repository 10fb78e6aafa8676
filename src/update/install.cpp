/*
 * Replaces an executable by building the new file beside it and renaming it over the old one. A
 * temporary file is created and locked, filled from memory or from the download, given the
 * target's permission bits, flushed and renamed; for a download, signature and version are checked
 * between filling and renaming. Every step returns a Status, and an early return lets the
 * destructor delete the half-made file. Leftovers of killed runs are found later by name, owner,
 * age and lock.
 */
#include "update/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/http.h"
#include "update/config.h"
#include "update/minisign.h"
#include "util/fmt.h"

namespace fs = std::filesystem;

namespace update {
namespace {

std::string os_error(int e) { return std::strerror(e); }

// Removes the temporary file unless the rename took it.
struct TempFile {
  std::string path;
  int fd = -1;
  bool kept = false;
  // Runs on every early return of the callers, so none of them has to clean up. An empty path
  // means mkostemp never made a file, and then there is nothing to unlink.
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
};

// One write may take fewer bytes than offered, so the loop drops what was written and offers the
// rest. An interrupted call is repeated with the same bytes; an empty view succeeds without
// writing.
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
  // Whole words are compared, not substrings: for version 0.2.0 the comment "file:a version:0.2.0"
  // matches on its second word, while "version:0.2.01" does not match.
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
  // The comment is read only after minisign::verify has accepted it, since before that its text
  // proves nothing about the version.
  if (!comment_names_version(sig.trusted_comment, offer.version))
    return err(util::fmt("parašas skirtas ne versijai {}", offer.version));
  return ok();
}

namespace {

constexpr std::string_view kStagedInfix = ".atnaujinimas-";

// The name mkostemp gives beside `target`: its name, the infix and six
// letters or digits.
bool is_staged_name(const std::string& name, const std::string& target_name) {
  const std::string prefix = target_name + std::string(kStagedInfix);
  // For a target named "app" the prefix has 3 + 14 = 17 characters, so only names of exactly 23 go
  // on to the letter check. The length test also keeps the loop below to the six random
  // characters.
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Removes one staged file when it is ours, a plain file, not locked by a
// download still writing it, and unchanged for longer than one may last.
void remove_if_stale(const fs::path& path, std::chrono::system_clock::time_point before) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  // The entry may have changed since lstat: O_NOFOLLOW refuses a link put there meanwhile, and
  // O_NONBLOCK keeps a pipe from blocking the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat held {};
  // Device and inode together identify a file, so this confirms that the opened file is the one
  // judged by lstat.
  const bool same = ::fstat(fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino;
  const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(held.st_mtim.tv_sec));
  // The lock is tried last and without waiting; a download that still holds it makes flock fail
  // and the file stays. Closing the descriptor releases the lock taken here.
  if (same && changed < before && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  ::close(fd);
}

// A private file beside `target` that is renamed over it once complete.
struct Staged {
  TempFile tmp;
  mode_t mode = 0;
};

Status stage_beside(const fs::path& target, Staged& out) {
  if (target.empty()) return err("nežinoma programos vieta");
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return err(os_error(errno));
  if (!S_ISREG(st.st_mode)) return err("programos vieta ne failas");
  // Only the permission bits are kept, including setuid, setgid and sticky; put_in_place gives
  // them to the new file.
  out.mode = st.st_mode & 07777;
  // The file must lie in the target's own folder, because rename cannot move a file across file
  // systems. mkostemp overwrites the six X's in this string, which then becomes the path.
  std::string pattern = target.string() + std::string(kStagedInfix) + "XXXXXX";
  out.tmp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (out.tmp.fd < 0) return err(os_error(errno));
  out.tmp.path = pattern;
  // Held while the file is written, so a clean-up never takes it from under us.
  (void)::flock(out.tmp.fd, LOCK_EX | LOCK_NB);
  // Owner-only until it is complete and verified.
  if (::fchmod(out.tmp.fd, 0600) != 0) return err(os_error(errno));
  return ok();
}

Status put_in_place(Staged& staged, const fs::path& target) {
  TempFile& tmp = staged.tmp;
  // The mode is set and the data flushed while the descriptor is still open and before the rename,
  // so a crash afterwards cannot leave the target's name on unwritten contents.
  if (::fchmod(tmp.fd, staged.mode) != 0) return err(os_error(errno));
  if (::fsync(tmp.fd) != 0) return err(os_error(errno));
  int fd = tmp.fd;
  // Cleared before the close, whose result is checked here, so that the destructor does not close
  // the same number twice.
  tmp.fd = -1;
  if (::close(fd) != 0) return err(os_error(errno));
  if (::rename(tmp.path.c_str(), target.c_str()) != 0) return err(os_error(errno));
  // From here the temporary name no longer exists, and the destructor must not unlink it.
  tmp.kept = true;
  // The rename itself reaches the disk with the folder.
  int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new program is already in place, so a folder that cannot be opened or flushed does not
  // turn the result into a failure.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok();
}

// Verifies the staged file's bytes, read through a mapping rather than a copy.
Status verify_staged(const Offer& offer, std::string_view pubkey, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(os_error(errno));
  std::size_t size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file is verified as an empty view and still has to
  // pass the signature check.
  if (size == 0) return verify_package(offer, pubkey, std::string_view());
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return err(os_error(errno));
  // The view points into the mapping, so the mapping must last until verification has returned.
  Status verified = verify_package(offer, pubkey, std::string_view(static_cast<const char*>(map), size));
  ::munmap(map, size);
  return verified;
}

}  // namespace

void remove_stale_downloads(const fs::path& target, std::chrono::system_clock::time_point now) {
  if (target.empty()) return;
  const std::string target_name = target.filename().string();
  // With now at 12:00 the limit is 11:45; a file last changed at 11:50 may still belong to a
  // running download and stays.
  const auto before = now - kDownloadTimeout;
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    if (is_staged_name(it->path().filename().string(), target_name)) remove_if_stale(it->path(), before);
  }
}

Status replace_executable(const fs::path& target, std::string_view bytes) {
  Staged staged;
  TB_TRY(stage_beside(target, staged));
  TB_TRY(write_all(staged.tmp.fd, bytes));
  return put_in_place(staged, target);
}

Status install_package(const Offer& offer, std::string_view pubkey, const fs::path& target) {
  if (offer.url.rfind("https://", 0) != 0) return err("paketo adresas turi būti https");
  Staged staged;
  TB_TRY(stage_beside(target, staged));
  // The package goes straight to the staged file, bounded as it arrives.
  std::string write_error;
  http::Request req = http::get(offer.url);
  req.timeout = kDownloadTimeout;
  req.max_reply_bytes = config().max_package;
  req.body_sink = [&](std::string_view chunk) {
    Status written = write_all(staged.tmp.fd, chunk);
    // Kept outside the sink so that a disk error, such as a full disk, is reported below ahead of
    // whatever send returns.
    if (!written.ok()) write_error = written.error();
    return written.ok();
  };
  auto resp = http::send(req);
  if (!write_error.empty()) return err(write_error);
  TB_TRY(resp);
  // An error page has been written to the staged file as well, so the status is checked before the
  // bytes are verified.
  if (!resp->success()) return err(util::fmt("paketo atsisiųsti nepavyko: HTTP {}", resp->status));
  TB_TRY(verify_staged(offer, pubkey, staged.tmp.fd));
  return put_in_place(staged, target);
}

}  // namespace update
