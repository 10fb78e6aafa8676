#pragma once
// Messages as the store keeps them and as they travel to the interface.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/json_opt.h"

namespace db {

struct Attachment {
  std::string attachment_id;  // provider id, or "data:" + base64 of the bytes
  std::string filename;
  std::string mime_type;
  int64_t size = 0;
  std::optional<std::string> content_id;  // without angle brackets

  bool operator==(const Attachment&) const = default;
};

struct Message {
  std::string id;
  std::string thread_id;
  std::string from_addr;
  std::string reply_to;
  std::string to_addr;
  std::string cc;
  std::string subject;
  std::string date;
  std::string snippet;
  std::string body_text;
  std::string body_html;
  int64_t internal_date = 0;  // ms since the epoch
  bool is_unread = false;
  std::string labels;  // label ids joined with ","
  std::string message_id_header;
  std::string references;  // column `refs`
  std::optional<std::string> summary;
  std::vector<Attachment> attachments;
  std::optional<std::string> category;

  bool operator==(const Message&) const = default;
};

// JSON forms: keys in field order, absent optionals written as null.
template <class J>
void to_json(J& j, const Attachment& a) {
  j = J::object();
  j["attachment_id"] = a.attachment_id;
  j["filename"] = a.filename;
  j["mime_type"] = a.mime_type;
  j["size"] = a.size;
  j["content_id"] = detail::opt_json<J>(a.content_id);
}

// Reads an attachment object; content_id may be missing or null, other keys
// are ignored. Throws nlohmann exceptions on a missing or mistyped member.
template <class J>
void from_json(const J& j, Attachment& a) {
  a.attachment_id = j.at("attachment_id").template get<std::string>();
  a.filename = j.at("filename").template get<std::string>();
  a.mime_type = j.at("mime_type").template get<std::string>();
  a.size = j.at("size").template get<int64_t>();
  a.content_id = detail::opt_from(j, "content_id");
}

template <class J>
void to_json(J& j, const Message& m) {
  j = J::object();
  j["id"] = m.id;
  j["thread_id"] = m.thread_id;
  j["from_addr"] = m.from_addr;
  j["reply_to"] = m.reply_to;
  j["to_addr"] = m.to_addr;
  j["cc"] = m.cc;
  j["subject"] = m.subject;
  j["date"] = m.date;
  j["snippet"] = m.snippet;
  j["body_text"] = m.body_text;
  j["body_html"] = m.body_html;
  j["internal_date"] = m.internal_date;
  j["is_unread"] = m.is_unread;
  j["labels"] = m.labels;
  j["message_id_header"] = m.message_id_header;
  j["references"] = m.references;
  j["summary"] = detail::opt_json<J>(m.summary);
  J list = J::array();
  for (const auto& a : m.attachments) list.push_back(a);
  j["attachments"] = std::move(list);
  j["category"] = detail::opt_json<J>(m.category);
}

template <class J>
void from_json(const J& j, Message& m) {
  m.id = j.at("id").template get<std::string>();
  m.thread_id = j.at("thread_id").template get<std::string>();
  m.from_addr = j.at("from_addr").template get<std::string>();
  m.reply_to = j.at("reply_to").template get<std::string>();
  m.to_addr = j.at("to_addr").template get<std::string>();
  m.cc = j.at("cc").template get<std::string>();
  m.subject = j.at("subject").template get<std::string>();
  m.date = j.at("date").template get<std::string>();
  m.snippet = j.at("snippet").template get<std::string>();
  m.body_text = j.at("body_text").template get<std::string>();
  m.body_html = j.at("body_html").template get<std::string>();
  m.internal_date = j.at("internal_date").template get<int64_t>();
  m.is_unread = j.at("is_unread").template get<bool>();
  m.labels = j.at("labels").template get<std::string>();
  m.message_id_header = j.at("message_id_header").template get<std::string>();
  m.references = j.at("references").template get<std::string>();
  m.summary = detail::opt_from(j, "summary");
  m.attachments = j.at("attachments").template get<std::vector<Attachment>>();
  m.category = detail::opt_from(j, "category");
}

// The stored attachment list: a compact JSON array, "[]" when it cannot be written.
std::string attachments_to_text(const std::vector<Attachment>& list);
// A text that is not an array of attachment objects gives the empty list.
std::vector<Attachment> attachments_from_text(const std::string& text);

// The nineteen columns every query that reads whole messages selects.
inline constexpr const char* kMessageColumns =
    "id, thread_id, from_addr, reply_to, to_addr, cc, subject, date, snippet, body_text, "
    "body_html, internal_date, is_unread, labels, message_id_header, refs, summary, "
    "attachments, category";

// Splits a comma-joined label text; empty pieces are dropped, none are trimmed.
std::vector<std::string> split_labels(const std::string& text);
std::string join_labels(const std::vector<std::string>& labels);

}  // namespace db
