#include "fakes/google_fake.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace fakes {
namespace {

using nlohmann::json;

// ---- encodings (kept apart from the code under test) ----

std::string b64_std(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string b64url(const std::string& bytes, bool pad = false) {
  std::string s = b64_std(bytes);
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  if (!pad)
    while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

// Google accepts URL-safe base64 with or without padding.
std::optional<std::string> from_b64url(std::string s) {
  for (char& c : s) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
    else if (c == '+' || c == '/') return std::nullopt;
  }
  while (s.size() % 4) s += '=';
  std::string out(s.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(s.data()),
                          static_cast<int>(s.size()));
  if (n < 0) return std::nullopt;
  size_t pads = 0;
  while (pads < s.size() && s[s.size() - 1 - pads] == '=') ++pads;
  out.resize(static_cast<size_t>(n) - std::min<size_t>(pads, 2));
  return out;
}

std::string sha256_b64url(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return b64url(std::string(reinterpret_cast<char*>(digest), sizeof digest));
}

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string percent_decode(const std::string& s, bool plus_is_space) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (plus_is_space && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

using Query = std::vector<std::pair<std::string, std::string>>;

Query parse_form(const std::string& text) {
  Query q;
  size_t pos = 0;
  while (pos <= text.size() && !text.empty()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string::npos) amp = text.size();
    std::string pair = text.substr(pos, amp - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string k = pair.substr(0, eq), v = eq == std::string::npos ? "" : pair.substr(eq + 1);
      q.emplace_back(percent_decode(k, true), percent_decode(v, true));
    }
    if (amp == text.size()) break;
    pos = amp + 1;
  }
  return q;
}

std::optional<std::string> first(const Query& q, const std::string& key) {
  for (const auto& [k, v] : q)
    if (k == key) return v;
  return std::nullopt;
}

std::vector<std::string> all(const Query& q, const std::string& key) {
  std::vector<std::string> out;
  for (const auto& [k, v] : q)
    if (k == key) out.push_back(v);
  return out;
}

std::string form_encode(const Query& q) {
  std::string out;
  for (const auto& [k, v] : q) {
    if (!out.empty()) out += '&';
    for (const std::string* s : {&k, &v}) {
      for (unsigned char c : *s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
          out += static_cast<char>(c);
        } else {
          char buf[4];
          snprintf(buf, sizeof buf, "%%%02X", c);
          out += buf;
        }
      }
      if (s == &k) out += '=';
    }
  }
  return out;
}

// ---- the model ----

struct StoredPart {
  std::string attachment_id;
  std::string bytes;
};

struct Msg {
  std::string id;
  std::string thread_id;
  std::vector<std::string> labels;
  std::string raw;
  int64_t internal_date = 0;
  uint64_t history_id = 0;
  bool inbox_before_trash = false;
  json payload;
  std::string snippet;
  std::string search_text;  // lower-cased headers and text for q
  std::string from, to, subject;
  std::vector<StoredPart> attachments;
};

struct HistoryRec {
  uint64_t id;
  std::string type;  // messageAdded, messageDeleted, labelAdded, labelRemoved
  std::string msg_id;
  std::string thread_id;
  std::vector<std::string> msg_labels;  // the message's labels after the change
  std::vector<std::string> changed;     // labels added or removed
};

struct Draft {
  std::string id;
  std::string msg_id;
};

struct Label {
  std::string id, name, type;
};

struct Mailbox {
  std::string email;
  std::vector<Msg> messages;  // in insertion order
  std::vector<Draft> drafts;
  std::vector<HistoryRec> history;
  uint64_t history_id = 1000;
  uint64_t history_floor = 0;  // start ids below this answer 404
  std::vector<Label> labels;
  std::vector<SendAs> send_as;
  int64_t clock_ms = 1700000000000;

  Msg* find(const std::string& id) {
    for (auto& m : messages)
      if (m.id == id) return &m;
    return nullptr;
  }
};

const char* kSystemLabels[] = {"INBOX", "SENT", "DRAFT", "TRASH", "SPAM", "STARRED", "UNREAD", "IMPORTANT",
                               "CATEGORY_PERSONAL", "CATEGORY_SOCIAL", "CATEGORY_PROMOTIONS", "CATEGORY_UPDATES",
                               "CATEGORY_FORUMS", "CHAT"};

void gmime_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::string header_value(GMimeHeader* h) {
  const char* v = g_mime_header_get_value(h);
  return v ? v : "";
}

json headers_of(GMimeObject* obj) {
  json out = json::array();
  GMimeHeaderList* list = g_mime_object_get_header_list(obj);
  for (int i = 0; list && i < g_mime_header_list_get_count(list); ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    out.push_back({{"name", g_mime_header_get_name(h)}, {"value", header_value(h)}});
  }
  return out;
}

std::string content_bytes(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return "";
  GMimeStream* mem = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, mem);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  std::string out(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(mem);
  return out;
}

std::string html_escape_snippet(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string strip_tags(const std::string& html) {
  std::string out;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false, out += ' ';
    else if (!in_tag) out += c;
  }
  return out;
}

std::string collapse(const std::string& s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

struct PartWalk {
  Msg& msg;
  std::string first_plain = {}, first_html = {};
  bool have_plain = false, have_html = false;
  int counter = 0;

  json walk(GMimeObject* obj, const std::string& part_id, json headers) {
    char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(obj));
    std::string mime_type = lower(type);
    g_free(type);
    json part = {{"partId", part_id}, {"mimeType", mime_type}, {"filename", ""}, {"headers", std::move(headers)}};
    if (GMIME_IS_MULTIPART(obj)) {
      part["body"] = {{"size", 0}};
      json parts = json::array();
      auto* mp = GMIME_MULTIPART(obj);
      for (int i = 0; i < g_mime_multipart_get_count(mp); ++i) {
        GMimeObject* child = g_mime_multipart_get_part(mp, i);
        std::string id = part_id.empty() ? std::to_string(i) : part_id + "." + std::to_string(i);
        parts.push_back(walk(child, id, headers_of(child)));
      }
      part["parts"] = std::move(parts);
      return part;
    }
    if (GMIME_IS_MESSAGE_PART(obj)) {
      // As Gmail gives it: the whole attached message as an attachment, and
      // its structure as the one child part.
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
      const char* fname = g_mime_object_get_content_disposition_parameter(obj, "filename");
      part["filename"] = fname ? fname : "";
      std::string bytes;
      if (inner) {
        GMimeStream* mem = g_mime_stream_mem_new();
        g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem);
        GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
        bytes.assign(reinterpret_cast<const char*>(arr->data), arr->len);
        g_object_unref(mem);
      }
      std::string aid = "ANGjdJ" + msg.id + "_" + std::to_string(counter++) + "-" + random_hex(6);
      part["body"] = {{"attachmentId", aid}, {"size", bytes.size()}};
      msg.attachments.push_back({aid, bytes});
      if (GMimeObject* root = inner ? g_mime_message_get_mime_part(inner) : nullptr) {
        json inner_headers = headers_of(GMIME_OBJECT(inner));
        for (auto& h : headers_of(root)) inner_headers.push_back(h);
        std::string id = part_id.empty() ? "0" : part_id + ".0";
        part["parts"] = json::array({walk(root, id, std::move(inner_headers))});
      }
      return part;
    }
    if (!GMIME_IS_PART(obj)) {
      part["body"] = {{"size", 0}};
      return part;
    }
    auto* leaf = GMIME_PART(obj);
    const char* fname = g_mime_part_get_filename(leaf);
    std::string filename = fname ? fname : "";
    part["filename"] = filename;
    std::string bytes = content_bytes(leaf);
    const bool is_text = mime_type.rfind("text/", 0) == 0;
    if (!filename.empty() || !is_text) {
      std::string aid = "ANGjdJ" + msg.id + "_" + std::to_string(counter++) + "-" + random_hex(6);
      part["body"] = {{"attachmentId", aid}, {"size", bytes.size()}};
      msg.attachments.push_back({aid, bytes});
    } else {
      part["body"] = {{"size", bytes.size()}, {"data", b64url(bytes)}};
      if (mime_type == "text/plain" && !have_plain) first_plain = bytes, have_plain = true;
      if (mime_type == "text/html" && !have_html) first_html = bytes, have_html = true;
    }
    return part;
  }
};

// Builds the payload, snippet and search text of a message from its raw text.
void index_message(Msg& m) {
  gmime_init_once();
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(m.raw.data(), m.raw.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  if (!message) {
    m.payload = {{"partId", ""}, {"mimeType", "text/plain"}, {"filename", ""}, {"headers", json::array()},
                 {"body", {{"size", m.raw.size()}, {"data", b64url(m.raw)}}}};
    m.snippet = html_escape_snippet(collapse(m.raw).substr(0, 200));
    m.search_text = lower(m.raw);
    return;
  }
  json headers = headers_of(GMIME_OBJECT(message));
  GMimeObject* root = g_mime_message_get_mime_part(message);
  if (root)
    for (auto& h : headers_of(root)) headers.push_back(h);
  for (const auto& h : headers) {
    std::string name = lower(h["name"].get<std::string>());
    if (name == "from") m.from = h["value"];
    if (name == "to") m.to = h["value"];
    if (name == "subject") m.subject = h["value"];
  }
  PartWalk walk{m};
  if (root) {
    m.payload = walk.walk(root, "", std::move(headers));
  } else {
    m.payload = {{"partId", ""}, {"mimeType", "text/plain"}, {"filename", ""}, {"headers", headers}, {"body", {{"size", 0}}}};
  }
  std::string text = walk.have_plain ? walk.first_plain : strip_tags(walk.first_html);
  std::string snippet = collapse(text);
  if (snippet.size() > 200) snippet.resize(200);
  while (!snippet.empty() && (static_cast<unsigned char>(snippet.back()) & 0xC0) == 0x80) snippet.pop_back();
  if (!snippet.empty() && static_cast<unsigned char>(snippet.back()) >= 0xC0) snippet.pop_back();
  m.snippet = html_escape_snippet(snippet);
  m.search_text = lower(m.from + "\n" + m.to + "\n" + m.subject + "\n" + text);
  g_object_unref(message);
}

// The named headers of a raw message as GMime reads them ("" when absent).
std::vector<std::string> raw_headers(const std::string& raw, std::initializer_list<const char*> names) {
  gmime_init_once();
  std::vector<std::string> out(names.size());
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  if (!message) return out;
  size_t i = 0;
  for (const char* n : names) {
    const char* v = g_mime_object_get_header(GMIME_OBJECT(message), n);
    out[i++] = v ? v : "";
  }
  g_object_unref(message);
  return out;
}

// A subject without its reply and forward prefixes, lower-cased.
std::string thread_subject(std::string s) {
  for (bool cut = true; cut;) {
    cut = false;
    size_t start = s.find_first_not_of(" \t");
    s = start == std::string::npos ? "" : s.substr(start);
    for (const char* p : {"re:", "fwd:", "fw:"}) {
      if (lower(s.substr(0, std::strlen(p))) == p) {
        s = s.substr(std::strlen(p));
        cut = true;
      }
    }
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return lower(s);
}

json label_json(const std::vector<std::string>& labels) {
  json a = json::array();
  for (const auto& l : labels) a.push_back(l);
  return a;
}

json message_resource(const Msg& m, const std::string& format) {
  json j = {{"id", m.id},
            {"threadId", m.thread_id},
            {"labelIds", label_json(m.labels)},
            {"snippet", m.snippet},
            {"sizeEstimate", m.raw.size()},
            {"historyId", std::to_string(m.history_id)},
            {"internalDate", std::to_string(m.internal_date)}};
  if (format == "full") j["payload"] = m.payload;
  if (format == "metadata") j["payload"] = {{"mimeType", m.payload.value("mimeType", "")}, {"headers", m.payload.value("headers", json::array())}};
  if (format == "raw") j["raw"] = b64url(m.raw);
  return j;
}

bool has_label(const Msg& m, const std::string& l) {
  return std::find(m.labels.begin(), m.labels.end(), l) != m.labels.end();
}

// The moment of a before:/after: argument: seconds since the epoch, or a
// date "YYYY/MM/DD" (also with dashes) at its midnight, taken as UTC here.
std::optional<int64_t> query_time_ms(const std::string& arg) {
  if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) return std::stoll(arg) * 1000;
  int y = 0, mo = 0, d = 0;
  char sep1 = 0, sep2 = 0;
  if (std::sscanf(arg.c_str(), "%d%c%d%c%d", &y, &sep1, &mo, &sep2, &d) != 5 || mo < 1 || mo > 12 || d < 1 || d > 31)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  return static_cast<int64_t>(timegm(&tm)) * 1000;
}

// The span of an older_than:/newer_than: argument ("3d", "2m", "1y").
std::optional<int64_t> query_span_ms(const std::string& arg) {
  if (arg.size() < 2 || arg.substr(0, arg.size() - 1).find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int64_t n = std::stoll(arg.substr(0, arg.size() - 1));
  const int64_t day = 86'400'000;
  switch (arg.back()) {
    case 'd': return n * day;
    case 'm': return n * 30 * day;
    case 'y': return n * 365 * day;
    default: return std::nullopt;
  }
}

int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A small subset of Gmail's search language: in:, label:, is:, from:, to:,
// subject:, has:attachment, before:, after:, older_than:, newer_than:,
// rfc822msgid:, negation with "-", and plain words.
bool matches_query(const Msg& m, const std::string& q) {
  std::istringstream words(q);
  std::string w;
  bool wants_trash = false, wants_spam = false, anywhere = false;
  bool ok = true;
  while (words >> w) {
    bool negate = w[0] == '-' && w.size() > 1;
    if (negate) w = w.substr(1);
    std::string lw = lower(w);
    bool hit = true;
    auto colon = lw.find(':');
    std::string op = colon == std::string::npos ? "" : lw.substr(0, colon);
    std::string arg = colon == std::string::npos ? lw : lw.substr(colon + 1);
    auto label_hit = [&](std::string name) {
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (name == "DRAFTS") name = "DRAFT";
      for (const auto& l : m.labels)
        if (lower(l) == lower(name)) return true;
      return false;
    };
    if (op == "in" || op == "label") {
      if (arg == "anywhere") anywhere = true, hit = true;
      else {
        if (arg == "trash") wants_trash = true;
        if (arg == "spam") wants_spam = true;
        hit = label_hit(arg);
      }
    } else if (op == "is") {
      hit = label_hit(arg == "unread" ? "UNREAD" : arg == "starred" ? "STARRED" : arg == "important" ? "IMPORTANT" : arg);
      if (arg == "read") hit = !has_label(m, "UNREAD");
    } else if (op == "from") {
      hit = lower(m.from).find(arg) != std::string::npos;
    } else if (op == "to") {
      hit = lower(m.to).find(arg) != std::string::npos;
    } else if (op == "subject") {
      hit = lower(m.subject).find(arg) != std::string::npos;
    } else if (op == "rfc822msgid") {
      auto bare = [](std::string id) {
        if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
        return lower(id);
      };
      hit = !arg.empty() && bare(raw_headers(m.raw, {"Message-ID"})[0]) == bare(arg);
    } else if (op == "has" && arg == "attachment") {
      hit = !m.attachments.empty();
    } else if ((op == "before" || op == "after") && query_time_ms(arg)) {
      int64_t at = *query_time_ms(arg);
      hit = op == "before" ? m.internal_date < at : m.internal_date >= at;
    } else if ((op == "older_than" || op == "newer_than") && query_span_ms(arg)) {
      int64_t edge = wall_ms() - *query_span_ms(arg);
      hit = op == "older_than" ? m.internal_date < edge : m.internal_date >= edge;
    } else {
      hit = m.search_text.find(lw) != std::string::npos;
    }
    if (negate) hit = !hit;
    ok = ok && hit;
  }
  if (!anywhere && !wants_trash && has_label(m, "TRASH")) return false;
  if (!anywhere && !wants_spam && has_label(m, "SPAM")) return false;
  return ok;
}

// After stop(), cpp-httplib (0.11) still lets each connection that waits for
// its next request sit out the whole keep-alive timeout (5 s) before the
// server's threads can be joined, and the process's HTTP client keeps its
// connections open. Shutting the read side of the connections this server
// accepted ends those waits at once; a reply still being written goes out
// whole.
void end_idle_connections(int port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    // The duplicate holds on to the socket it is checked as, even should the
    // number be closed and reused meanwhile.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) continue;
    sockaddr_in local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(own, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 && local.sin_family == AF_INET &&
        local.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(local.sin_port) == port &&
        getpeername(own, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0)
      shutdown(own, SHUT_RD);
    close(own);
  }
}

}  // namespace

std::optional<std::string> GoogleRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(name)) return v;
  return std::nullopt;
}

std::string google_error_body(int status, const std::string& kind) {
  json e;
  if (status == 401) {
    e = {{"code", 401},
         {"message", "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other valid authentication credential."},
         {"errors", {{{"message", "Invalid Credentials"}, {"domain", "global"}, {"reason", "authError"}, {"location", "Authorization"}, {"locationType", "header"}}}},
         {"status", "UNAUTHENTICATED"}};
  } else if (status == 403 && kind == "rate") {
    e = {{"code", 403},
         {"message", "User Rate Limit Exceeded"},
         {"errors", {{{"message", "User Rate Limit Exceeded"}, {"domain", "usageLimits"}, {"reason", "userRateLimitExceeded"}}}}};
  } else if (status == 403) {
    e = {{"code", 403},
         {"message", "Request had insufficient authentication scopes."},
         {"errors", {{{"message", "Insufficient Permission"}, {"domain", "global"}, {"reason", "insufficientPermissions"}}}},
         {"status", "PERMISSION_DENIED"}};
  } else if (status == 429) {
    e = {{"code", 429},
         {"message", "Resource has been exhausted (e.g. check quota)."},
         {"errors", {{{"message", "Resource has been exhausted (e.g. check quota)."}, {"domain", "global"}, {"reason", "rateLimitExceeded"}}}},
         {"status", "RESOURCE_EXHAUSTED"}};
  } else if (status == 404) {
    e = {{"code", 404},
         {"message", "Requested entity was not found."},
         {"errors", {{{"message", "Requested entity was not found."}, {"domain", "global"}, {"reason", "notFound"}}}},
         {"status", "NOT_FOUND"}};
  } else if (status == 400) {
    e = {{"code", 400}, {"message", kind.empty() ? "Invalid argument" : kind}, {"status", "INVALID_ARGUMENT"}};
  } else {
    e = {{"code", status}, {"message", "Backend Error"}, {"errors", {{{"message", "Backend Error"}, {"domain", "global"}, {"reason", "backendError"}}}}, {"status", status == 503 ? "UNAVAILABLE" : "INTERNAL"}};
  }
  return json{{"error", e}}.dump();
}

struct FakeGoogle::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::string client_id = "fake-client-id.apps.googleusercontent.com";
  std::string client_secret = "fake-client-secret";
  std::map<std::string, Mailbox> boxes;  // by lower-cased address
  std::vector<std::string> order;        // addresses as added
  std::string signer;
  std::optional<std::string> deny;
  bool issue_refresh = true;
  std::chrono::seconds lifetime{3599};
  struct Code {
    std::string email, challenge, method, redirect_uri, client_id, scope;
  };
  std::map<std::string, Code> codes;
  struct Access {
    std::string email;
    std::chrono::system_clock::time_point expiry;
  };
  std::map<std::string, Access> access;
  std::map<std::string, std::string> refresh;  // token -> email
  int exchanges = 0, refreshes = 0;
  std::string last_scope;
  std::vector<Fault> faults;
  std::vector<GoogleRequest> log;
  // The per-user quota (0: none) and the units spent in the last second,
  // with the peaks seen; the latency every Gmail request waits out.
  int quota_per_second = 0;
  std::map<std::string, std::deque<std::pair<std::chrono::steady_clock::time_point, int>>> spent;
  int peak_units = 0;
  int64_t units_spent = 0;
  int refused = 0;
  std::chrono::milliseconds latency{0};
  std::atomic<int> in_flight{0}, peak_in_flight{0};
  FakeCalendar calendar;
  std::atomic<bool> stopping{false};
  std::mutex stall_mu;
  std::condition_variable stall_cv;

  Mailbox& box(const std::string& email) {
    auto it = boxes.find(lower(email));
    if (it == boxes.end()) throw std::runtime_error("fake Google has no user " + email);
    return it->second;
  }

  std::string new_access_token(const std::string& email) {
    std::string t = "ya29.fake-" + random_hex(16);
    access[t] = {lower(email), std::chrono::system_clock::now() + lifetime};
    return t;
  }

  void record(Mailbox& b, const std::string& type, const Msg& m, std::vector<std::string> changed = {}) {
    b.history_id += 1;
    b.history.push_back({b.history_id, type, m.id, m.thread_id, m.labels, std::move(changed)});
  }

  Msg& insert(Mailbox& b, std::string raw, std::vector<std::string> labels, std::string thread_id, int64_t date = 0) {
    Msg m;
    m.id = random_hex(8);
    m.thread_id = thread_id.empty() ? m.id : thread_id;
    m.labels = std::move(labels);
    m.raw = std::move(raw);
    b.clock_ms += 1000;
    m.internal_date = date ? date : b.clock_ms;
    index_message(m);
    b.messages.push_back(std::move(m));
    Msg& stored = b.messages.back();
    record(b, "messageAdded", stored);
    stored.history_id = b.history_id;
    return stored;
  }

  // Quota units of a Gmail call, after Google's published table.
  static int units_of(const std::string& method, const std::vector<std::string>& seg) {
    const std::string s0 = seg.empty() ? "" : seg[0];
    const size_t n = seg.size();
    if (s0 == "profile" || s0 == "labels" || s0 == "settings") return 1;
    if (s0 == "history") return 2;
    if (s0 == "messages") {
      if (n == 2 && seg[1] == "send") return 100;
      if (n == 2 && seg[1] == "batchModify") return 50;
      if (n >= 3 && seg[2] == "attachments") return 5;
      if (method == "DELETE") return 10;
      return 5;
    }
    if (s0 == "threads") return 10;
    if (s0 == "drafts") {
      if (n == 2 && seg[1] == "send") return 100;
      if (method == "PUT") return 15;
      if (method == "GET") return 5;
      return 10;
    }
    return 1;
  }

  // Counts the units against the user's second; false when they would
  // exceed the quota (the call is then refused and not counted).
  bool spend(const std::string& user, int units) {
    auto now = std::chrono::steady_clock::now();
    auto& window = spent[user];
    while (!window.empty() && now - window.front().first >= std::chrono::seconds(1)) window.pop_front();
    int used = 0;
    for (const auto& [t, u] : window) used += u;
    if (quota_per_second > 0 && used + units > quota_per_second) {
      ++refused;
      return false;
    }
    window.emplace_back(now, units);
    peak_units = std::max(peak_units, used + units);
    units_spent += units;
    return true;
  }

  // Gmail's rule for a sent message with a threadId: it joins the thread
  // only when its References or In-Reply-To name a message of the thread and
  // its Subject matches; otherwise it starts a thread of its own.
  static bool joins_thread(const Mailbox& b, const std::string& thread, const std::string& raw) {
    auto mine = raw_headers(raw, {"References", "In-Reply-To", "Subject"});
    const std::string refs = mine[0] + " " + mine[1];
    const std::string subject = thread_subject(mine[2]);
    bool referenced = false, same_subject = false;
    for (const auto& m : b.messages) {
      if (m.thread_id != thread) continue;
      auto theirs = raw_headers(m.raw, {"Message-ID", "Subject"});
      std::string id = theirs[0];
      if (!id.empty() && id.front() != '<') id = "<" + id + ">";
      if (!id.empty() && refs.find(id) != std::string::npos) referenced = true;
      if (thread_subject(theirs[1]) == subject) same_subject = true;
    }
    return referenced && same_subject;
  }

  void remove(Mailbox& b, const std::string& id) {
    auto it = std::find_if(b.messages.begin(), b.messages.end(), [&](const Msg& m) { return m.id == id; });
    if (it == b.messages.end()) return;
    Msg gone = *it;
    b.messages.erase(it);
    record(b, "messageDeleted", gone);
  }

  void modify(Mailbox& b, Msg& m, const std::vector<std::string>& add, const std::vector<std::string>& rem) {
    std::vector<std::string> added, removed;
    for (const auto& l : add)
      if (!has_label(m, l)) m.labels.push_back(l), added.push_back(l);
    for (const auto& l : rem) {
      auto it = std::find(m.labels.begin(), m.labels.end(), l);
      if (it != m.labels.end()) m.labels.erase(it), removed.push_back(l);
    }
    if (!added.empty()) record(b, "labelAdded", m, added), m.history_id = b.history_id;
    if (!removed.empty()) record(b, "labelRemoved", m, removed), m.history_id = b.history_id;
  }

  bool label_known(Mailbox& b, const std::string& id) {
    for (const char* s : kSystemLabels)
      if (id == s) return true;
    for (const auto& l : b.labels)
      if (l.id == id) return true;
    return false;
  }

  // ---- HTTP ----

  struct Out {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=UTF-8";
    std::string location = {};
  };

  static Out error(int status, const std::string& kind = "") { return {status, google_error_body(status, kind)}; }
  // Texts Gmail would have decoded (a snippet, a header of 8-bit bytes) come
  // out with U+FFFD where they are not UTF-8, as Gmail's do, never as a 400.
  static Out ok(const json& j) { return {200, j.dump(-1, ' ', false, json::error_handler_t::replace)}; }

  void handle(const httplib::Request& req, httplib::Response& res) {
    GoogleRequest r{req.method, req.target, req.path, {}, req.body};
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    std::string raw_path = req.target.substr(0, req.target.find('?'));
    std::string raw_query = req.target.find('?') == std::string::npos ? "" : req.target.substr(req.target.find('?') + 1);
    std::optional<Fault> fault;
    {
      std::lock_guard lock(mu);
      log.push_back(r);
      for (auto& f : faults) {
        if (f.times == 0) continue;
        if (!f.method.empty() && f.method != req.method) continue;
        if (raw_path.find(f.path_part) == std::string::npos) continue;
        if (f.times > 0) --f.times;
        fault = f;
        break;
      }
    }
    if (fault) {
      if (fault->delay.count() > 0) {
        std::unique_lock lock(stall_mu);
        stall_cv.wait_for(lock, fault->delay, [&] { return stopping.load(); });
      }
      if (fault->status > 0) {
        res.status = fault->status;
        std::string body = fault->body.empty() ? google_error_body(fault->status, "") : fault->body;
        res.set_content(body, body.empty() || body[0] != '{' ? "text/html" : "application/json; charset=UTF-8");
        return;
      }
    }
    const bool api = raw_path.rfind("/gmail/", 0) == 0;
    int now_in = api ? ++in_flight : 0;
    for (int seen = peak_in_flight.load(); now_in > seen && !peak_in_flight.compare_exchange_weak(seen, now_in);) {
    }
    if (api && latency.count() > 0) {
      std::unique_lock lock(stall_mu);
      stall_cv.wait_for(lock, latency, [&] { return stopping.load(); });
    }
    Out out;
    try {
      out = route(req.method, raw_path, parse_form(raw_query), req);
    } catch (const std::exception& e) {
      out = error(400, e.what());
    }
    if (api) --in_flight;
    res.status = out.status;
    if (!out.location.empty()) res.set_header("Location", out.location);
    if (!out.body.empty() || out.status != 204) res.set_content(out.body, out.content_type.c_str());
  }

  std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> out;
    size_t pos = 1;
    while (pos <= path.size()) {
      size_t slash = path.find('/', pos);
      if (slash == std::string::npos) slash = path.size();
      out.push_back(percent_decode(path.substr(pos, slash - pos), false));
      pos = slash + 1;
    }
    return out;
  }

  Out route(const std::string& method, const std::string& path, const Query& q, const httplib::Request& req) {
    if (path == "/o/oauth2/v2/auth" && method == "GET") return authorize(q);
    if (path == "/token" && method == "POST") return token(parse_form(req.body));
    const std::string prefix = "/gmail/v1/users/me";
    if (path.rfind(prefix, 0) == 0) {
      std::lock_guard lock(mu);
      std::string auth = req.get_header_value("Authorization");
      auto it = auth.rfind("Bearer ", 0) == 0 ? access.find(auth.substr(7)) : access.end();
      if (it == access.end() || it->second.expiry <= std::chrono::system_clock::now()) return error(401);
      Mailbox& b = box(it->second.email);
      std::vector<std::string> seg = segments(path.substr(prefix.size()));
      if (!spend(b.email, units_of(method, seg))) return error(429);
      return gmail(b, method, seg, q, req.body);
    }
    const std::string calendar_prefix = "/calendar/v3";
    if (path.rfind(calendar_prefix + "/", 0) == 0) {
      std::string email;
      {
        std::lock_guard lock(mu);
        std::string auth = req.get_header_value("Authorization");
        auto it = auth.rfind("Bearer ", 0) == 0 ? access.find(auth.substr(7)) : access.end();
        if (it == access.end() || it->second.expiry <= std::chrono::system_clock::now()) return error(401);
        email = it->second.email;
      }
      auto out = calendar.route(email, method, segments(path.substr(calendar_prefix.size())), q, req.body);
      bool is_json = !out.body.empty() && out.body[0] == '{';
      return {out.status, out.body, is_json ? "application/json; charset=UTF-8" : "text/html; charset=UTF-8"};
    }
    return {404, "<!DOCTYPE html><title>Error 404 (Not Found)</title>", "text/html"};
  }

  Out authorize(const Query& q) {
    std::lock_guard lock(mu);
    auto bad = [](const std::string& why) {
      return Out{400, "<!doctype html><title>Error 400: " + why + "</title><p>" + why, "text/html; charset=utf-8"};
    };
    auto cid = first(q, "client_id");
    if (!cid || *cid != client_id) return bad("invalid_client");
    auto redirect = first(q, "redirect_uri").value_or("");
    if (redirect.rfind("http://127.0.0.1:", 0) != 0 || redirect.find('/', 17) != std::string::npos)
      return bad("redirect_uri_mismatch");
    if (first(q, "response_type") != "code") return bad("unsupported_response_type");
    auto scope = first(q, "scope").value_or("");
    if (scope.find("https://www.googleapis.com/auth/gmail.modify") == std::string::npos) return bad("invalid_scope");
    auto challenge = first(q, "code_challenge").value_or("");
    if (challenge.size() != 43 || first(q, "code_challenge_method") != "S256") return bad("invalid_request");
    if (boxes.empty()) return bad("no_user");
    Query back;
    if (deny) {
      back.emplace_back("error", *deny);
    } else {
      std::string code = "4/0Afake-" + random_hex(16);
      codes[code] = {signer.empty() ? order.front() : signer, challenge, "S256", redirect, *cid, scope};
      last_scope = scope;
      back.emplace_back("code", code);
      back.emplace_back("scope", scope);
    }
    if (auto st = first(q, "state")) back.emplace_back("state", *st);
    Out out{302, "", "text/html"};
    out.location = redirect + "/?" + form_encode(back);
    return out;
  }

  Out token(const Query& form) {
    std::lock_guard lock(mu);
    auto refused = [](int status, const std::string& error, const std::string& desc) {
      return Out{status, json{{"error", error}, {"error_description", desc}}.dump()};
    };
    if (first(form, "client_id") != client_id || first(form, "client_secret") != client_secret)
      return refused(401, "invalid_client", "Unauthorized");
    auto grant = first(form, "grant_type").value_or("");
    if (grant == "authorization_code") {
      auto code = first(form, "code").value_or("");
      auto it = codes.find(code);
      if (code.empty()) return refused(400, "invalid_request", "Missing required parameter: code");
      if (it == codes.end()) return refused(400, "invalid_grant", "Malformed auth code.");
      Code c = it->second;
      codes.erase(it);  // a code is good for one exchange only
      if (first(form, "redirect_uri") != c.redirect_uri) return refused(400, "redirect_uri_mismatch", "Bad Request");
      auto verifier = first(form, "code_verifier").value_or("");
      if (verifier.size() < 43 || verifier.size() > 128 || sha256_b64url(verifier) != c.challenge)
        return refused(400, "invalid_grant", "Invalid code verifier.");
      ++exchanges;
      json reply = {{"access_token", new_access_token(c.email)},
                    {"expires_in", lifetime.count()},
                    {"scope", c.scope},
                    {"token_type", "Bearer"}};
      if (issue_refresh) {
        std::string rt = "1//fake-" + random_hex(16);
        refresh[rt] = c.email;
        reply["refresh_token"] = rt;
      }
      return ok(reply);
    }
    if (grant == "refresh_token") {
      auto it = refresh.find(first(form, "refresh_token").value_or(""));
      if (it == refresh.end()) return refused(400, "invalid_grant", "Token has been expired or revoked.");
      ++refreshes;
      return ok({{"access_token", new_access_token(it->second)},
                 {"expires_in", lifetime.count()},
                 {"scope", "https://www.googleapis.com/auth/gmail.modify https://www.googleapis.com/auth/calendar.events"},
                 {"token_type", "Bearer"}});
    }
    return refused(400, "unsupported_grant_type", "Invalid grant_type: " + grant);
  }

  static std::vector<std::string> string_list(const json& body, const char* key) {
    std::vector<std::string> out;
    if (body.is_object() && body.contains(key) && body[key].is_array())
      for (const auto& v : body[key])
        if (v.is_string()) out.push_back(v);
    return out;
  }

  static size_t page_size(const Query& q, size_t def, size_t max) {
    auto v = first(q, "maxResults");
    if (!v || v->empty()) return def;
    size_t n = std::stoul(*v);
    return std::clamp<size_t>(n, 1, max);
  }

  static size_t page_start(const Query& q) {
    auto t = first(q, "pageToken");
    return t && !t->empty() ? std::stoul(*t) : 0;
  }

  Out gmail(Mailbox& b, const std::string& method, const std::vector<std::string>& seg, const Query& q,
            const std::string& body_text) {
    json body = body_text.empty() ? json() : json::parse(body_text, nullptr, false);
    if (!body_text.empty() && body.is_discarded()) return error(400, "Invalid JSON payload received.");
    const size_t n = seg.size();
    const std::string s0 = n > 0 ? seg[0] : "";

    if (s0 == "profile" && n == 1 && method == "GET") {
      std::set<std::string> threads;
      for (const auto& m : b.messages) threads.insert(m.thread_id);
      return ok({{"emailAddress", b.email},
                 {"messagesTotal", b.messages.size()},
                 {"threadsTotal", threads.size()},
                 {"historyId", std::to_string(b.history_id)}});
    }

    if (s0 == "messages") {
      if (n == 1 && method == "GET") {
        std::vector<const Msg*> hits;
        auto wanted = all(q, "labelIds");
        std::string query = first(q, "q").value_or("");
        bool include_spam_trash = first(q, "includeSpamTrash") == "true";
        for (const auto& m : b.messages) {
          bool ok_labels = true;
          for (const auto& l : wanted) ok_labels = ok_labels && has_label(m, l);
          if (!ok_labels) continue;
          if (!include_spam_trash && query.empty() && (has_label(m, "TRASH") || has_label(m, "SPAM")) &&
              std::find(wanted.begin(), wanted.end(), "TRASH") == wanted.end() &&
              std::find(wanted.begin(), wanted.end(), "SPAM") == wanted.end())
            continue;
          if (!query.empty() && !matches_query(m, query)) continue;
          hits.push_back(&m);
        }
        std::stable_sort(hits.begin(), hits.end(), [](const Msg* a, const Msg* c) { return a->internal_date > c->internal_date; });
        size_t start = page_start(q), size = page_size(q, 100, 500);
        json list = json::array();
        for (size_t i = start; i < hits.size() && i < start + size; ++i)
          list.push_back({{"id", hits[i]->id}, {"threadId", hits[i]->thread_id}});
        json reply = {{"resultSizeEstimate", hits.size()}};
        if (!list.empty()) reply["messages"] = list;
        if (start + size < hits.size()) reply["nextPageToken"] = std::to_string(start + size);
        return ok(reply);
      }
      if (n == 2 && seg[1] == "send" && method == "POST") {
        auto raw = body.is_object() && body.contains("raw") && body["raw"].is_string()
                       ? from_b64url(body["raw"].get<std::string>())
                       : std::nullopt;
        if (!raw) return error(400, "Invalid value for ByteString");
        std::string thread = body.value("threadId", "");
        if (!thread.empty() && !joins_thread(b, thread, *raw)) thread.clear();
        Msg& m = insert(b, *raw, {"SENT"}, thread);
        return ok({{"id", m.id}, {"threadId", m.thread_id}, {"labelIds", label_json(m.labels)}});
      }
      if (n < 2) return error(404);
      Msg* m = b.find(seg[1]);
      if (!m) return error(404);
      if (n == 2 && method == "GET") {
        std::string format = first(q, "format").value_or("full");
        return ok(message_resource(*m, format));
      }
      if (n == 2 && method == "DELETE") {
        remove(b, m->id);
        return {204, "", "text/plain"};
      }
      if (n == 3 && seg[2] == "modify" && method == "POST") {
        auto add = string_list(body, "addLabelIds"), rem = string_list(body, "removeLabelIds");
        for (const auto& l : add)
          if (!label_known(b, l)) return error(400, "Invalid label: " + l);
        modify(b, *m, add, rem);
        return ok(message_resource(*m, "minimal"));
      }
      if (n == 3 && (seg[2] == "trash" || seg[2] == "untrash") && method == "POST") {
        trash(b, *m, seg[2] == "trash");
        return ok(message_resource(*m, "minimal"));
      }
      if (n == 4 && seg[2] == "attachments" && method == "GET") {
        for (const auto& a : m->attachments)
          if (a.attachment_id == seg[3]) return ok({{"size", a.bytes.size()}, {"data", b64url(a.bytes, true)}});
        return error(400, "Invalid attachment token");
      }
      return error(404);
    }

    if (s0 == "threads" && n >= 2) {
      std::vector<Msg*> msgs;
      for (auto& m : b.messages)
        if (m.thread_id == seg[1]) msgs.push_back(&m);
      if (msgs.empty()) return error(404);
      if (n == 2 && method == "GET") {
        std::string format = first(q, "format").value_or("full");
        json list = json::array();
        uint64_t hid = 0;
        for (auto* m : msgs) list.push_back(message_resource(*m, format)), hid = std::max(hid, m->history_id);
        return ok({{"id", seg[1]}, {"historyId", std::to_string(hid)}, {"messages", list}});
      }
      if (n == 3 && seg[2] == "modify" && method == "POST") {
        auto add = string_list(body, "addLabelIds"), rem = string_list(body, "removeLabelIds");
        for (const auto& l : add)
          if (!label_known(b, l)) return error(400, "Invalid label: " + l);
        for (auto* m : msgs) modify(b, *m, add, rem);
        return ok({{"id", seg[1]}});
      }
      if (n == 3 && (seg[2] == "trash" || seg[2] == "untrash") && method == "POST") {
        for (auto* m : msgs) trash(b, *m, seg[2] == "trash");
        return ok({{"id", seg[1]}});
      }
      return error(404);
    }

    if (s0 == "labels" && n == 1 && method == "GET") {
      json list = json::array();
      for (const char* s : kSystemLabels) list.push_back({{"id", s}, {"name", s}, {"type", "system"}});
      for (const auto& l : b.labels) list.push_back({{"id", l.id}, {"name", l.name}, {"type", l.type}});
      return ok({{"labels", list}});
    }

    if (s0 == "drafts") {
      if (n == 1 && method == "GET") {
        size_t start = page_start(q), size = page_size(q, 100, 500);
        json list = json::array();
        for (size_t i = start; i < b.drafts.size() && i < start + size; ++i) {
          const Msg* m = b.find(b.drafts[i].msg_id);
          list.push_back({{"id", b.drafts[i].id}, {"message", {{"id", b.drafts[i].msg_id}, {"threadId", m ? m->thread_id : ""}}}});
        }
        json reply = {{"resultSizeEstimate", b.drafts.size()}};
        if (!list.empty()) reply["drafts"] = list;
        if (start + size < b.drafts.size()) reply["nextPageToken"] = std::to_string(start + size);
        return ok(reply);
      }
      auto draft_message = [&]() -> std::optional<std::pair<std::string, std::string>> {
        if (!body.is_object() || !body.contains("message") || !body["message"].is_object()) return std::nullopt;
        const json& msg = body["message"];
        if (!msg.contains("raw") || !msg["raw"].is_string()) return std::nullopt;
        auto raw = from_b64url(msg["raw"].get<std::string>());
        if (!raw) return std::nullopt;
        return std::make_pair(*raw, msg.value("threadId", std::string()));
      };
      if (n == 1 && method == "POST") {
        auto dm = draft_message();
        if (!dm) return error(400, "Invalid value for ByteString");
        return ok(create_draft(b, dm->first, dm->second));
      }
      if (n == 2) {
        auto it = std::find_if(b.drafts.begin(), b.drafts.end(), [&](const Draft& d) { return d.id == seg[1]; });
        if (it == b.drafts.end()) return error(404);
        if (method == "GET") {
          const Msg* m = b.find(it->msg_id);
          return ok({{"id", it->id}, {"message", m ? message_resource(*m, first(q, "format").value_or("full")) : json()}});
        }
        if (method == "DELETE") {
          std::string msg_id = it->msg_id;
          b.drafts.erase(it);
          remove(b, msg_id);
          return {204, "", "text/plain"};
        }
        if (method == "PUT") {
          auto dm = draft_message();
          if (!dm) return error(400, "Invalid value for ByteString");
          std::string old = it->msg_id;
          std::string old_thread = b.find(old) ? b.find(old)->thread_id : "";
          Msg& m = insert(b, dm->first, {"DRAFT"}, dm->second.empty() ? old_thread : dm->second);
          it->msg_id = m.id;
          remove(b, old);
          return ok({{"id", it->id}, {"message", {{"id", m.id}, {"threadId", m.thread_id}, {"labelIds", label_json(m.labels)}}}});
        }
      }
      return error(404);
    }

    if (s0 == "history" && n == 1 && method == "GET") {
      auto start_text = first(q, "startHistoryId");
      if (!start_text || start_text->empty()) return error(400, "Missing startHistoryId");
      uint64_t start = std::stoull(*start_text);
      if (start < b.history_floor || start > b.history_id) return error(404);
      auto types = all(q, "historyTypes");
      std::vector<const HistoryRec*> recs;
      for (const auto& h : b.history)
        if (h.id > start && (types.empty() || std::find(types.begin(), types.end(), h.type) != types.end()))
          recs.push_back(&h);
      size_t from = page_start(q), size = page_size(q, 100, 500);
      json list = json::array();
      for (size_t i = from; i < recs.size() && i < from + size; ++i) {
        const HistoryRec& h = *recs[i];
        json msg = {{"id", h.msg_id}, {"threadId", h.thread_id}};
        json full_msg = msg;
        full_msg["labelIds"] = label_json(h.msg_labels);
        json rec = {{"id", std::to_string(h.id)}, {"messages", json::array({msg})}};
        if (h.type == "messageAdded") rec["messagesAdded"] = json::array({{{"message", full_msg}}});
        if (h.type == "messageDeleted") rec["messagesDeleted"] = json::array({{{"message", msg}}});
        if (h.type == "labelAdded") rec["labelsAdded"] = json::array({{{"message", full_msg}, {"labelIds", label_json(h.changed)}}});
        if (h.type == "labelRemoved") rec["labelsRemoved"] = json::array({{{"message", full_msg}, {"labelIds", label_json(h.changed)}}});
        list.push_back(rec);
      }
      json reply = {{"historyId", std::to_string(b.history_id)}};
      if (!list.empty()) reply["history"] = list;
      if (from + size < recs.size()) reply["nextPageToken"] = std::to_string(from + size);
      return ok(reply);
    }

    if (s0 == "settings" && n == 2 && seg[1] == "sendAs" && method == "GET") {
      json list = json::array();
      for (const auto& s : b.send_as) {
        json e = {{"sendAsEmail", s.email}, {"displayName", s.display_name}, {"replyToAddress", ""},
                  {"isPrimary", s.is_primary}, {"isDefault", s.is_primary}, {"treatAsAlias", false}};
        if (!s.signature.empty()) e["signature"] = s.signature;
        list.push_back(e);
      }
      return ok({{"sendAs", list}});
    }

    return error(404);
  }

  json create_draft(Mailbox& b, const std::string& raw, const std::string& thread) {
    Msg& m = insert(b, raw, {"DRAFT"}, thread);
    Draft d{"r" + random_hex(8), m.id};
    b.drafts.push_back(d);
    return {{"id", d.id}, {"message", {{"id", m.id}, {"threadId", m.thread_id}, {"labelIds", label_json(m.labels)}}}};
  }

  void trash(Mailbox& b, Msg& m, bool to_trash) {
    if (to_trash) {
      bool in_inbox = has_label(m, "INBOX");
      modify(b, m, {"TRASH"}, {"INBOX"});
      m.inbox_before_trash = in_inbox;
    } else {
      std::vector<std::string> add;
      if (m.inbox_before_trash) add.push_back("INBOX");
      modify(b, m, add, {"TRASH"});
      m.inbox_before_trash = false;
    }
  }
};

FakeGoogle::FakeGoogle() : FakeGoogle(0) {}

FakeGoogle::FakeGoogle(int port) : impl_(std::make_unique<Impl>()) {
  gmime_init_once();
  impl_->server.set_keep_alive_max_count(100);
  // A thread for each connection a client keeps open, as Google serves
  // many at once: the library's default of eight would queue a client's
  // ninth connection until another one closes.
  impl_->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  auto h = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  impl_->server.Get(".*", h);
  impl_->server.Post(".*", h);
  impl_->server.Put(".*", h);
  impl_->server.Patch(".*", h);
  impl_->server.Delete(".*", h);
  if (port > 0)
    impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
  else
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("fake Google could not bind a loopback port");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGoogle::~FakeGoogle() {
  impl_->stopping = true;
  impl_->stall_cv.notify_all();
  impl_->server.stop();
  end_idle_connections(impl_->port);
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeGoogle::port() const { return impl_->port; }
FakeCalendar& FakeGoogle::calendar() { return impl_->calendar; }
std::string FakeGoogle::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

Endpoints FakeGoogle::endpoints() const {
  Endpoints e;
  e.google_auth = base_url() + "/o/oauth2/v2/auth";
  e.google_token = base_url() + "/token";
  e.gmail_api = base_url() + "/gmail/v1/users/me";
  e.calendar_api = base_url() + "/calendar/v3";
  return e;
}

void FakeGoogle::set_client(std::string id, std::string secret) {
  std::lock_guard lock(impl_->mu);
  impl_->client_id = std::move(id);
  impl_->client_secret = std::move(secret);
}

void FakeGoogle::add_user(const std::string& email) {
  std::lock_guard lock(impl_->mu);
  Mailbox b;
  b.email = email;
  b.send_as = {{email, "", "", true}};
  impl_->boxes[lower(email)] = std::move(b);
  impl_->order.push_back(lower(email));
}

void FakeGoogle::set_signer(const std::string& email) {
  std::lock_guard lock(impl_->mu);
  impl_->signer = lower(email);
  impl_->deny.reset();
}

void FakeGoogle::deny_consent(std::string error) {
  std::lock_guard lock(impl_->mu);
  impl_->deny = std::move(error);
}

void FakeGoogle::set_issue_refresh_tokens(bool issue) {
  std::lock_guard lock(impl_->mu);
  impl_->issue_refresh = issue;
}

void FakeGoogle::set_token_lifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(impl_->mu);
  impl_->lifetime = lifetime;
}

std::string FakeGoogle::issue_access_token(const std::string& email) {
  std::lock_guard lock(impl_->mu);
  impl_->box(email);
  return impl_->new_access_token(email);
}

std::string FakeGoogle::issue_refresh_token(const std::string& email) {
  std::lock_guard lock(impl_->mu);
  impl_->box(email);
  std::string rt = "1//fake-" + random_hex(16);
  impl_->refresh[rt] = lower(email);
  return rt;
}

void FakeGoogle::revoke_access_tokens(const std::string& email) {
  std::lock_guard lock(impl_->mu);
  for (auto it = impl_->access.begin(); it != impl_->access.end();)
    it = it->second.email == lower(email) ? impl_->access.erase(it) : std::next(it);
}

int FakeGoogle::code_exchanges() const {
  std::lock_guard lock(impl_->mu);
  return impl_->exchanges;
}

int FakeGoogle::refreshes() const {
  std::lock_guard lock(impl_->mu);
  return impl_->refreshes;
}

std::string FakeGoogle::last_scope() const {
  std::lock_guard lock(impl_->mu);
  return impl_->last_scope;
}

std::string FakeGoogle::add_message(const std::string& email, const std::string& raw, std::vector<std::string> labels,
                                    std::string thread_id, int64_t internal_date_ms) {
  std::lock_guard lock(impl_->mu);
  return impl_->insert(impl_->box(email), raw, std::move(labels), std::move(thread_id), internal_date_ms).id;
}

void FakeGoogle::add_label(const std::string& email, const std::string& id, const std::string& name,
                           const std::string& type) {
  std::lock_guard lock(impl_->mu);
  impl_->box(email).labels.push_back({id, name, type});
}

void FakeGoogle::set_send_as(const std::string& email, std::vector<SendAs> entries) {
  std::lock_guard lock(impl_->mu);
  impl_->box(email).send_as = std::move(entries);
}

void FakeGoogle::add_draft(const std::string& email, const std::string& raw, std::string thread_id) {
  std::lock_guard lock(impl_->mu);
  impl_->create_draft(impl_->box(email), raw, thread_id);
}

void FakeGoogle::modify_labels(const std::string& email, const std::string& id, const std::vector<std::string>& add,
                               const std::vector<std::string>& remove) {
  std::lock_guard lock(impl_->mu);
  Mailbox& b = impl_->box(email);
  if (Msg* m = b.find(id)) impl_->modify(b, *m, add, remove);
}

void FakeGoogle::delete_message(const std::string& email, const std::string& id) {
  std::lock_guard lock(impl_->mu);
  impl_->remove(impl_->box(email), id);
}

void FakeGoogle::expire_history(const std::string& email) {
  std::lock_guard lock(impl_->mu);
  Mailbox& b = impl_->box(email);
  b.history_floor = b.history_id + 1;
}

std::string FakeGoogle::history_id(const std::string& email) const {
  std::lock_guard lock(impl_->mu);
  return std::to_string(impl_->box(email).history_id);
}

nlohmann::json FakeGoogle::message(const std::string& email, const std::string& id, const std::string& format) const {
  std::lock_guard lock(impl_->mu);
  Msg* m = impl_->box(email).find(id);
  return m ? message_resource(*m, format) : json();
}

std::vector<std::string> FakeGoogle::message_ids(const std::string& email) const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& m : impl_->box(email).messages) out.push_back(m.id);
  return out;
}

std::vector<std::string> FakeGoogle::draft_ids(const std::string& email) const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& d : impl_->box(email).drafts) out.push_back(d.id);
  return out;
}

std::string FakeGoogle::raw_of(const std::string& email, const std::string& id) const {
  std::lock_guard lock(impl_->mu);
  Msg* m = impl_->box(email).find(id);
  return m ? m->raw : "";
}

void FakeGoogle::set_quota(int units_per_second) {
  std::lock_guard lock(impl_->mu);
  impl_->quota_per_second = units_per_second;
}

void FakeGoogle::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(impl_->mu);
  impl_->latency = latency;
}

FakeGoogle::Load FakeGoogle::load() const {
  std::lock_guard lock(impl_->mu);
  return Load{impl_->peak_in_flight.load(), impl_->peak_units, impl_->units_spent, impl_->refused};
}

void FakeGoogle::reset_load() {
  std::lock_guard lock(impl_->mu);
  impl_->peak_in_flight = 0;
  impl_->peak_units = 0;
  impl_->units_spent = 0;
  impl_->refused = 0;
}

void FakeGoogle::fail(Fault fault) {
  std::lock_guard lock(impl_->mu);
  impl_->faults.push_back(std::move(fault));
}

std::vector<GoogleRequest> FakeGoogle::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::vector<GoogleRequest> FakeGoogle::requests_to(const std::string& path_part) const {
  std::lock_guard lock(impl_->mu);
  std::vector<GoogleRequest> out;
  for (const auto& r : impl_->log)
    if (r.path.find(path_part) != std::string::npos || r.target.find(path_part) != std::string::npos) out.push_back(r);
  return out;
}

void FakeGoogle::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

}  // namespace fakes
