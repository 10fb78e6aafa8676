#pragma once
// The header lines an SMTP message carries that Gmail adds by itself.
#include <ctime>
#include <string>
#include <vector>

#include "accounts/conn.h"

namespace imap_acc {

// "From: …", "Date: …", "Message-ID: <ms.hex@domain>", in this order.
std::vector<std::string> headers_for(const accounts::Conn& conn);

// RFC 2822 date of a moment in local time with its numeric zone offset,
// e.g. "Mon, 14 Dec 2026 21:04:05 +0200".
std::string rfc2822_date(std::time_t t);

}  // namespace imap_acc
