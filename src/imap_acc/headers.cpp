/*
 * Builds the sender, date and id header lines of an outgoing message from a connection's name and
 * address, taking the current time for the date.
 */
#include "imap_acc/headers.h"

#include <chrono>
#include <cstdio>
#include "mime/addresses.h"
#include "mime/message_id.h"

namespace imap_acc {

std::string rfc2822_date(std::time_t t) {
  // Fixed English names, because strftime would follow the process locale and the mail format
  // allows only these.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&t, &tm);
  long off = tm.tm_gmtoff / 60;
  // The sign is taken before the offset is made positive, so that / and % give plain digits:
  // -12600 seconds is -210 minutes, printed as "-0330".
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 60, off % 60);
  return buf;
}

std::vector<std::string> headers_for(const accounts::Conn& conn) {
  auto now = std::chrono::system_clock::now();
  return {"From: " + mime::format_from(conn.name, conn.email),
          "Date: " + rfc2822_date(std::chrono::system_clock::to_time_t(now)),
          "Message-ID: " + mime::new_message_id(conn.email)};
}

}  // namespace imap_acc
