#include "imap_acc/headers.h"

#include <chrono>
#include <cstdio>
#include "mime/addresses.h"
#include "util/random.h"

namespace imap_acc {

namespace {
std::uint64_t random64() { return util::random_u64(); }
}  // namespace

std::string rfc2822_date(std::time_t t) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&t, &tm);
  long off = tm.tm_gmtoff / 60;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 60, off % 60);
  return buf;
}

std::string message_id(std::int64_t now_ms, std::uint64_t random, const std::string& email) {
  auto at = email.rfind('@');
  std::string domain = at == std::string::npos ? email : email.substr(at + 1);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(random));
  return "<" + std::to_string(now_ms) + "." + hex + "@" + domain + ">";
}

std::string new_message_id(const std::string& email) {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return message_id(ms, random64(), email);
}

std::vector<std::string> headers_for(const accounts::Conn& conn) {
  auto now = std::chrono::system_clock::now();
  return {"From: " + mime::format_from(conn.name, conn.email),
          "Date: " + rfc2822_date(std::chrono::system_clock::to_time_t(now)),
          "Message-ID: " + new_message_id(conn.email)};
}

}  // namespace imap_acc
