/*
 * Turns an attachment id into bytes and then writes them to a file or encodes them as text.
 * Opening, saving and encoding all start with fetch_attachment and stop at its error, so a failed
 * fetch leaves no file behind. Opening then goes through attachments_folder and write_opened,
 * which walk down by folder descriptors so that each level is checked before something is created
 * in it. Saving writes straight to a path the user picked. No bytes are kept between calls.
 */
#include "mail/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "app/platform_services.h"
#include "mime/base64.h"
#include "gmail/client.h"
#include "util/fmt.h"
#include "mail/mailbox.h"
#include "mail/save_choices.h"

namespace mail {

namespace {

// Takes the error number as a value, so a caller with cleanup to do must read errno first.
std::string os_error(int e) { return std::strerror(e); }

// Owns one descriptor and closes it on every way out of a scope. A negative number, from a failed
// open, may be held and is not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same number twice, and by then the number may belong to another open
  // file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens (creating when missing) a private folder under `parent_fd` without
// following a symbolic link at its name, and checks that it is ours.
Result<int> private_dir_at(int parent_fd, const std::string& name, const std::string& shown) {
  // EEXIST is the usual case after the first call; what stands at the name is checked below.
  if (::mkdirat(parent_fd, name.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error(errno));
  int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A symbolic link or a plain file at the name ends up here.
    if (errno == ELOOP || errno == ENOTDIR) return err(util::fmt("Netinkamas priedų aplankas: {}", shown));
    return err(os_error(errno));
  }
  // The checks ask the open descriptor, not the path, so they hold for the very folder the caller
  // goes on to use.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    return err(util::fmt("Netinkamas priedų aplankas: {}", shown));
  }
  // Only group and other bits count: 0755 & 077 is 055, so the mode is tightened to 0700, while
  // 0500 gives 0 and stays.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    int e = errno;
    ::close(fd);
    return err(os_error(e));
  }
  // The caller owns the descriptor and has to close it.
  return fd;
}

// write may take fewer bytes than asked: of 10 bytes with 4 taken, the next round asks for the
// other 6. A signal before any byte was written repeats the same range. Empty bytes succeed
// without a write.
Status write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error(errno));
    }
    done += size_t(n);
  }
  return ok();
}

}  // namespace

// An id such as "data:aGk=" carries its content, here "hi", and needs no mailbox. When the text
// after the prefix does not decode, the whole id goes to the mailbox like any other.
Result<std::string> fetch_attachment(app::AppState& state, const std::string& message_id,
                                     const std::string& attachment_id) {
  constexpr std::string_view kInline = "data:";
  if (attachment_id.rfind(kInline, 0) == 0) {
    if (auto bytes = mime::b64_decode_padded(std::string_view(attachment_id).substr(kInline.size())))
      return *bytes;
  }
  return mailbox_of(state)->attachment(message_id, attachment_id);
}

// Works byte by byte: "a/b:c.txt" becomes "a_b_c.txt", and other bytes of UTF-8 letters pass
// unchanged. Different names can give the same result.
std::string safe_filename(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) {
      out += '_';
    } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
      out += '_';  // U+0080..U+009F
      // Skips the second byte, so the pair C2 85 gives one "_" and no stray half of a character.
      ++i;
    } else {
      out += char(c);
    }
  }
  bool blank = true;
  for (unsigned char c : out)
    if (!std::isspace(c)) blank = false;
  // "." and ".." would name the folder itself or its parent instead of an entry in it.
  if (blank || out == "." || out == "..") return "priedas";
  return out;
}

Result<std::filesystem::path> attachments_folder() {
  std::filesystem::path base;
  // A variable that is unset, empty or not an absolute path is passed over for the next one.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
    base = run;
  } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    base = cache;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::filesystem::path(home) / ".cache";
  } else {
    return err("Nerastas naudotojo aplankas priedams");
  }
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  if (ec) return err(ec.message());
  Fd parent(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) return err(os_error(errno));
  auto folder = base / "tarnbell-priedai";
  // The descriptor serves only for the checks; write_opened opens the returned path again.
  TB_ASSIGN(int fd, private_dir_at(parent.get(), "tarnbell-priedai", folder.string()));
  ::close(fd);
  return folder;
}

// The folder per message keeps equal file names of different messages apart. Opening the same
// attachment again overwrites its earlier file.
Result<std::filesystem::path> write_opened(const std::filesystem::path& folder, const std::string& message_id,
                                           const std::string& filename, const std::string& bytes) {
  Fd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (top.get() < 0) return err(os_error(errno));
  std::string sub = safe_filename(message_id);
  std::string file = safe_filename(filename);
  TB_ASSIGN(int sub_fd, private_dir_at(top.get(), sub, (folder / sub).string()));
  Fd dir(sub_fd);
  // The mode 0600 applies only when the file is created; an existing one is emptied and keeps its
  // mode.
  Fd out(::openat(dir.get(), file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return err(os_error(errno));
  TB_TRY(write_all(out.get(), bytes));
  return folder / sub / file;
}

Status open_attachment(app::AppState& state, const std::string& message_id, const std::string& attachment_id,
                       const std::string& filename) {
  TB_ASSIGN(auto bytes, fetch_attachment(state, message_id, attachment_id));
  TB_ASSIGN(auto folder, attachments_folder());
  TB_ASSIGN(auto path, write_opened(folder, message_id, filename, bytes));
  auto opened = app::platform_services().files->open_file(path);
  if (!opened.ok()) return err(util::fmt("Nepavyko atidaryti: {}", opened.error()));
  return ok();
}

Status save_attachment(app::AppState& state, const std::string& message_id, const std::string& attachment_id,
                       const std::string& path) {
  // Asked before the fetch, so a path that was not chosen costs no download and touches no file.
  if (!take_save_choice(path)) return err("Nepavyko išsaugoti: vieta nepasirinkta išsaugojimo lange");
  // Must come before the open below, whose O_TRUNC would empty an existing file even if the fetch
  // then failed.
  TB_ASSIGN(auto bytes, fetch_attachment(state, message_id, attachment_id));
  Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.get() < 0) return err(util::fmt("Nepavyko išsaugoti: {}", os_error(errno)));
  auto wrote = write_all(out.get(), bytes);
  if (!wrote.ok()) return err(util::fmt("Nepavyko išsaugoti: {}", wrote.error()));
  return ok();
}

Result<std::string> attachment_data(app::AppState& state, const std::string& message_id,
                                    const std::string& attachment_id) {
  TB_ASSIGN(auto bytes, fetch_attachment(state, message_id, attachment_id));
  return mime::b64_encode(bytes);
}

}  // namespace mail
