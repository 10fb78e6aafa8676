/*
 * Finds the running test mail servers through a file of settings, adds users to their password
 * file and hands them messages over LMTP. mail_peers() loads the settings once, under a lock, and
 * the MailPeers methods work from those fields. deliver() drives one Lmtp connection, pairing each
 * command with a wait for its reply. PeersTest::SetUp() checks that the settings were loaded and
 * points SSL_CERT_FILE at the test CA before the test body runs.
 */
#include "support/mail_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "util/fmt.h"

namespace testing_support {
namespace {

// A non-empty TB_MAIL_PEERS_DIR wins; otherwise the folder lies beside the test's executable,
// whatever the working directory.
std::filesystem::path peers_dir() {
  if (const char* d = std::getenv("TB_MAIL_PEERS_DIR"); d && *d) return d;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return exe.parent_path() / "mail-peers";
}

// Splits at the first '=', so "A=b=c" gives A the value "b=c"; lines without one are skipped. A
// file that cannot be opened gives an empty map, which mail_peers() takes as servers not running.
std::map<std::string, std::string> read_env(const std::filesystem::path& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// The fallback serves only a missing key; a value that is no number makes std::stoi throw.
uint16_t port_of(const std::map<std::string, std::string>& env, const char* key, uint16_t fallback) {
  auto it = env.find(key);
  return it == env.end() ? fallback : static_cast<uint16_t>(std::stoi(it->second));
}

std::string random_token() {
  static std::mutex mu;
  // The shift binds tighter than ^, so the process id is moved up 20 bits and then mixed into the
  // seed. The generator is shared, hence the lock.
  static std::mt19937_64 rng(std::random_device{}() ^ uint64_t(getpid()) << 20);
  std::lock_guard lock(mu);
  return util::fmt("{}", rng() % 1000000000ULL);
}

// A minimal LMTP exchange; every reply must be positive.
class Lmtp {
 public:
  // A failed connection leaves fd_ at -1, so connected() is to be asked before anything is sent.
  explicit Lmtp(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
    // Without a receive timeout a silent server would hang the test; after ten seconds expect()
    // fails instead.
    timeval tv{10, 0};
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Lmtp() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  Status send(const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      // MSG_NOSIGNAL turns a closed connection into an error, where SIGPIPE would end the test
      // process. One call may take only part of the data, hence the loop.
      ssize_t n = ::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return err("LMTP: write failed");
      off += size_t(n);
    }
    return ok();
  }

  // One reply (multi-line replies joined); fails unless it starts with 2 or 3.
  Status expect(const char* what) {
    for (;;) {
      std::string line;
      for (;;) {
        auto nl = buf_.find('\n');
        if (nl != std::string::npos) {
          line = buf_.substr(0, nl);
          // What follows the line stays in buf_ for the next line or the next call.
          buf_.erase(0, nl + 1);
          break;
        }
        char tmp[4096];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) return err(util::fmt("LMTP: no reply to {}", what));
        buf_.append(tmp, size_t(n));
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The length check also makes line[3] valid. Of "250-SIZE" and "250 OK" the first has '-'
      // there and the loop goes on; the second ends the reply. The 354 after DATA passes through
      // the '3'.
      if (line.size() < 4 || (line[0] != '2' && line[0] != '3'))
        return err(util::fmt("LMTP {}: {}", what, line));
      if (line[3] != '-') return ok();
    }
  }

 private:
  int fd_ = -1;
  std::string buf_;
};

}  // namespace

PeerUser MailPeers::new_user(std::string password) const {
  static std::atomic<int> counter{0};
  PeerUser u;
  // The process id keeps names of parallel processes apart, the counter those within one, and the
  // random part those of a process id used again.
  u.email = util::fmt("u{}x{}x{}@{}", getpid(), counter.fetch_add(1), random_token(), domain);
  // The shared password needs no entry in the users file, so there is nothing to wait for.
  if (password.empty()) {
    u.password = shared_password;
    return u;
  }
  u.password = std::move(password);
  // A colon parts the fields of a line in Dovecot's password file, so the password must not hold
  // one.
  std::string line = util::fmt("{}:{PLAIN}{}\n", u.email, u.password);
  int fd = ::open(users_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << users_file;
    return u;
  }
  // Test processes share the file; the lock and O_APPEND keep their lines whole and one after the
  // other.
  flock(fd, LOCK_EX);
  if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) ADD_FAILURE() << "cannot add a test user";
  flock(fd, LOCK_UN);
  ::close(fd);
  // Dovecot looks at the file again at most once a second.
  auto until = std::chrono::system_clock::now() + std::chrono::milliseconds(1100);
  // The wait of 1100 ms covers that second with a tenth to spare.
  std::this_thread::sleep_until(until);
  return u;
}

Status MailPeers::deliver(const std::string& to_email, const std::string& message) const {
  Lmtp l(lmtp_port);
  if (!l.connected()) return err("LMTP: cannot connect");
  TB_TRY(l.expect("greeting"));
  TB_TRY(l.send("LHLO localhost\r\n"));
  TB_TRY(l.expect("LHLO"));
  // The empty sender is the null return path, so no bounce is sent anywhere.
  TB_TRY(l.send("MAIL FROM:<>\r\n"));
  TB_TRY(l.expect("MAIL FROM"));
  TB_TRY(l.send(util::fmt("RCPT TO:<{}>\r\n", to_email)));
  TB_TRY(l.expect("RCPT TO"));
  TB_TRY(l.send("DATA\r\n"));
  TB_TRY(l.expect("DATA"));
  // CRLF line ends and dot-stuffing.
  std::string body;
  body.reserve(message.size() + 64);
  bool line_start = true;
  // Lone LFs become CRLF and a dot that starts a line is doubled, as a line with a single dot ends
  // the message: "a\n.b" is sent as "a\r\n..b\r\n.\r\n".
  for (size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (line_start && c == '.') body.push_back('.');
    if (c == '\n' && (i == 0 || message[i - 1] != '\r')) body.push_back('\r');
    body.push_back(c);
    line_start = c == '\n';
  }
  if (!line_start) body += "\r\n";
  body += ".\r\n";
  TB_TRY(l.send(body));
  // LMTP answers once per recipient after the data, and there is one recipient here.
  TB_TRY(l.expect("message"));
  (void)l.send("QUIT\r\n");
  return ok();
}

accounts::Conn MailPeers::conn(const PeerUser& user) const {
  accounts::Conn c;
  c.imap_host = host;
  c.imap_port = imap_port;
  c.smtp_host = host;
  c.smtp_port = smtps_port;
  c.username = user.email;
  c.password = user.password;
  c.email = user.email;
  c.name = "Testas";
  return c;
}

const MailPeers& mail_peers() {
  static MailPeers peers;
  static bool loaded = false;
  static std::mutex mu;
  std::lock_guard lock(mu);
  // Set only after a full load, so a call that found no file leaves `dir` empty and the next call
  // tries again.
  if (!loaded) {
    auto dir = peers_dir();
    auto env = read_env(dir / "peers.env");
    if (env.empty()) {
      ADD_FAILURE() << "the test mail servers are not running (" << (dir / "peers.env").string()
                    << " missing): run the test through ctest, which starts them with the fixture"
                       " mail_peers, inside `unshare --net` as scripts/test does";
      return peers;
    }
    peers.dir = env["TB_PEERS_DIR"];
    peers.host = env["TB_PEERS_HOST"];
    peers.domain = env["TB_PEERS_DOMAIN"];
    peers.imap_port = port_of(env, "TB_PEERS_IMAP_PORT", 143);
    peers.imaps_port = port_of(env, "TB_PEERS_IMAPS_PORT", 993);
    peers.submission_port = port_of(env, "TB_PEERS_SUBMISSION_PORT", 587);
    peers.smtps_port = port_of(env, "TB_PEERS_SMTPS_PORT", 465);
    peers.smtp_plain_port = port_of(env, "TB_PEERS_SMTP_PLAIN_PORT", 2525);
    peers.lmtp_port = port_of(env, "TB_PEERS_LMTP_PORT", 24);
    peers.ca_file = env["TB_PEERS_CA"];
    peers.other_ca_file = env["TB_PEERS_OTHER_CA"];
    peers.users_file = env["TB_PEERS_USERS"];
    peers.shared_password = env["TB_PEERS_SHARED_PASSWORD"];
    loaded = true;
  }
  return peers;
}

void PeersTest::SetUp() {
  const MailPeers& p = mail_peers();
  // A fatal failure in SetUp() keeps the test body from running against servers that are not
  // there.
  ASSERT_FALSE(p.dir.empty()) << "no test mail servers";
  setenv("SSL_CERT_FILE", p.ca_file.c_str(), 1);
}

}  // namespace testing_support
