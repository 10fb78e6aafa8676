/*
 * Condenses the mail of one synchronisation into at most one notification. A single message gives
 * its sender and subject; several give a count and up to three senders. The account id stays empty
 * here.
 */
#include "sync/new_mail.h"

#include <nlohmann/json.hpp>

#include "util/text.h"
#include "util/plural.h"

namespace mailsync {
namespace {

bool notifications_off(const std::string& prefs) {
  // With exceptions off, empty or broken text parses to a discarded value, which is not an object,
  // so notifications stay on.
  auto v = nlohmann::json::parse(prefs, nullptr, /*allow_exceptions=*/false);
  if (!v.is_object()) return false;
  auto it = v.find("notifications");
  return it != v.end() && it->is_boolean() && !it->get<bool>();
}

}  // namespace

std::string display_name(std::string_view from) {
  auto lt = from.find('<');
  if (lt != std::string_view::npos && lt > 0) {
    const std::string trimmed(util::text::trim(from.substr(0, lt)));
    std::string_view name = trimmed;
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    return std::string(name);
  }
  std::string_view s = from;
  while (!s.empty() && (s.front() == '<' || s.front() == '>')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '<' || s.back() == '>')) s.remove_suffix(1);
  return std::string(s);
}

std::optional<Notice> new_mail_notice(const std::string& prefs, const std::vector<db::NewMail>& mail) {
  if (notifications_off(prefs) || mail.empty()) return std::nullopt;
  if (mail.size() == 1) {
    const auto& m = mail.front();
    return Notice{display_name(m.from), m.subject.empty() ? "(be temos)" : m.subject, {}, m.thread_id};
  }
  std::string body;
  // Five messages list the first three senders while the title counts all five; a sender who wrote
  // twice is listed twice.
  for (size_t i = 0; i < mail.size() && i < 3; ++i) {
    if (i) body += ", ";
    body += display_name(mail[i].from);
  }
  Notice notice{util::count_text(mail.size(), {"naujas laiškas", "nauji laiškai", "naujų laiškų"}), body};
  // Several messages of one conversation still open it.
  bool one_thread = true;
  for (const auto& m : mail) one_thread = one_thread && m.thread_id == mail.front().thread_id;
  if (one_thread) notice.thread_id = mail.front().thread_id;
  return notice;
}

}  // namespace mailsync
