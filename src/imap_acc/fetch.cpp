#include "imap_acc/fetch.h"

#include <condition_variable>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <span>
#include <thread>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "db/batch.h"
#include "db/db.h"
#include "gmail/html_text.h"
#include "gmail/invites.h"
#include "gmail/mime.h"
#include "imap_acc/ids.h"
#include "imap_acc/session.h"
#include "imap_acc/trim.h"

namespace imap_acc {

namespace {

bool is_blank(std::string_view s) {
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c >= 0 && !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

}  // namespace

std::string addr_list(const std::vector<mime::Address>& list) {
  std::string out;
  for (const auto& a : list) {
    if (a.addr.empty()) continue;
    if (!out.empty()) out += ", ";
    auto name = trim_ascii(a.name);
    if (name.empty())
      out += a.addr;
    else
      out += std::string(name) + " <" + a.addr + ">";
  }
  return out;
}

std::string snippet_of(std::string_view text) {
  std::string out;
  int32_t i = 0, n = static_cast<int32_t>(text.size());
  size_t chars = 0;
  bool pending_space = false;
  while (i < n && chars < 200) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
      if (++chars == 200) break;
    }
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    ++chars;
  }
  return out;
}

std::vector<db::Attachment> attachments_of(const mime::Parsed& p) {
  std::vector<db::Attachment> out;
  for (size_t pos = 0; pos < p.attachments.size(); ++pos) {
    const auto& a = p.attachments[pos];
    db::Attachment att;
    att.attachment_id = std::to_string(pos);
    att.filename = !a.filename.empty() ? a.filename : a.is_message ? "laiskas.eml" : "priedas";
    att.mime_type = a.mime_type;
    att.size = a.size;
    att.content_id = a.content_id;
    out.push_back(std::move(att));
  }
  bool has_invite = false;
  for (const auto& a : out) has_invite = has_invite || gmail::is_invite(a);
  if (!has_invite && p.first_calendar) {
    db::Attachment inv;
    inv.attachment_id = gmail::inline_attachment_id(*p.first_calendar);
    inv.filename = "invite.ics";
    inv.mime_type = "text/calendar";
    inv.size = static_cast<int64_t>(p.first_calendar->size());
    out.push_back(std::move(inv));
  }
  gmail::dedupe_invites(out);
  return out;
}

void apply_flags(db::Message& m, std::string_view role, const std::vector<std::string>& flags) {
  auto labels = flag_labels(role, flags);
  m.labels = join_labels(labels);
  m.is_unread = std::find(labels.begin(), labels.end(), "UNREAD") != labels.end();
}

std::optional<Unthreaded> parse_unthreaded(std::string_view role, std::uint32_t validity, const RawFetched& raw) {
  auto parsed = mime::parse(raw.body, mime::AttachmentData::counted);
  if (!parsed) return std::nullopt;
  auto& p = *parsed;

  Unthreaded out;
  db::Message& m = out.message;
  out.uid = raw.uid;
  m.id = make_id(role, validity, raw.uid);
  apply_flags(m, role, raw.flags);

  m.message_id_header = p.message_id.empty() ? "" : "<" + p.message_id + ">";
  auto in_reply_to = ids_of(p.in_reply_to);
  auto references = ids_of(p.references);
  for (size_t i = 0; i < references.size(); ++i) m.references += (i ? " " : "") + references[i];

  m.subject = p.subject;
  m.from_addr = addr_list(p.from);
  m.reply_to = addr_list(p.reply_to);
  m.to_addr = addr_list(p.to);
  m.cc = addr_list(p.cc);

  // The stored threads are asked in this order when the message is written.
  if (!in_reply_to.empty()) out.answers.push_back(in_reply_to.front());
  out.answers.insert(out.answers.end(), references.rbegin(), references.rend());
  ThreadKeyInput key{in_reply_to, references, m.message_id_header, m.subject, m.from_addr, raw.internal_date_ms};
  out.key_thread = thread_id_for_key(thread_key(key));

  // The bodies are moved out of the parse: they are the bulk of a message.
  if (p.has_html)
    m.body_html = std::move(p.html);
  else if (p.has_text)
    m.body_html = mime::text_to_html(p.text);
  m.body_text = p.has_text ? std::move(p.text) : std::string();
  if (is_blank(m.body_text) && !m.body_html.empty()) m.body_text = gmail::html_to_text(m.body_html);

  m.attachments = attachments_of(p);
  m.date = p.date;
  if (raw.internal_date_ms > 0)
    m.internal_date = raw.internal_date_ms;
  else if (p.has_date)
    m.internal_date = p.date_secs * 1000;
  m.snippet = snippet_of(m.body_text);
  return out;
}

std::optional<db::Message> parse_raw(db::Db& store, std::string_view role, std::uint32_t validity,
                                     const RawFetched& raw) {
  auto u = parse_unthreaded(role, validity, raw);
  if (!u) return std::nullopt;
  choose_thread(*u, [&](const std::string& id) { return store.thread_of_message_id(id); });
  return std::move(u->message);
}

namespace {

void parse_items(std::string_view role, std::uint32_t validity, std::span<const imap::FetchItem> items,
                 std::vector<Unthreaded>& parsed) {
  for (const auto& item : items) {
    if (!item.uid || !item.body) continue;
    RawFetched raw{*item.uid, item.flags.value_or(std::vector<std::string>{}), item.internaldate_ms.value_or(0),
                   *item.body};
    if (auto u = parse_unthreaded(role, validity, raw)) parsed.push_back(std::move(*u));
  }
}

// Fetched chunks: every message parsed first, then all written in one
// transaction, in the server's order, so that a message answering an
// earlier one (of the same chunk too) finds its thread.
Status store_items(db::Db& store, std::string_view role, std::uint32_t validity,
                   const std::vector<std::vector<imap::FetchItem>>& chunks, std::vector<db::Message>& stored) {
  std::vector<Unthreaded> parsed;
  for (const auto& items : chunks) parse_items(role, validity, items, parsed);
  return write_parsed(store, parsed, stored);
}

// Fetched chunks on their way from the session to the writer. The fetching
// side waits while the queue holds kQueueMessages messages or kQueueBytes
// bytes; the writer takes every queued chunk at once, so that while a
// commit is slow the next transaction grows instead of the commits piling up.
class WriteQueue {
 public:
  static constexpr size_t kQueueMessages = 500;
  static constexpr size_t kQueueBytes = 64u << 20;

  // False once the writer has given up: fetch no more.
  bool push(std::vector<imap::FetchItem> items) {
    size_t bytes = 0;
    for (const auto& it : items) bytes += it.body ? it.body->size() : 0;
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return failed_ || queue_.empty() || (messages_ < kQueueMessages && bytes_ < kQueueBytes); });
    if (failed_) return false;
    messages_ += items.size();
    bytes_ += bytes;
    queue_.push_back(std::move(items));
    ready_.notify_one();
    return true;
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    ready_.notify_one();
  }
  void fail() {
    std::lock_guard lock(mu_);
    failed_ = true;
    room_.notify_all();
  }
  // Every queued chunk, waiting for the first; empty once closed and drained.
  std::vector<std::vector<imap::FetchItem>> take() {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    std::vector<std::vector<imap::FetchItem>> out = std::move(queue_);
    queue_.clear();
    messages_ = bytes_ = 0;
    room_.notify_all();
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::vector<std::vector<imap::FetchItem>> queue_;
  size_t messages_ = 0, bytes_ = 0;
  bool closed_ = false, failed_ = false;
};

// The sizes of the messages, by UID, as the server gives them.
Result<std::map<std::uint32_t, std::uint64_t>> sizes_of(imap::Client& session, const std::vector<std::uint32_t>& uids) {
  std::map<std::uint32_t, std::uint64_t> out;
  if (uids.empty()) return out;
  auto items = session.uid_fetch(uid_set(uids), "(UID RFC822.SIZE)");
  if (!items.ok()) return err(items);
  for (const auto& it : *items) {
    if (!it.uid) continue;
    for (const auto& [name, value] : it.items)
      if (name == "RFC822.SIZE")
        if (auto n = value.u64()) out[*it.uid] = *n;
  }
  return out;
}

constexpr const char* kBodyItems = "(UID FLAGS INTERNALDATE BODY.PEEK[])";

// The UIDs cut into fetch chunks by the sizes the server gives.
Result<std::vector<std::vector<std::uint32_t>>> chunk_plan(imap::Client& session,
                                                           const std::vector<std::uint32_t>& uids) {
  TB_ASSIGN(auto sizes, sizes_of(session, uids));
  return fetch_chunks(uids, [&](std::uint32_t uid) {
    auto it = sizes.find(uid);
    return it == sizes.end() ? std::uint64_t{0} : it->second;
  });
}

}  // namespace

Status write_parsed(db::Db& store, std::vector<Unthreaded>& parsed, std::vector<db::Message>& stored) {
  if (parsed.empty()) return ok();
  return store.write_batch([&](db::Batch& batch) -> Status {
    for (auto& u : parsed) {
      choose_thread(u, [&](const std::string& id) { return batch.thread_of_message_id(id); });
      db::Message& m = u.message;
      batch.adopt_pending(m.message_id_header, m.id);
      TB_TRY(batch.upsert(m));
      stored.push_back(std::move(m));
    }
    return ok();
  });
}

// Each fetched chunk is parsed in slices on threads of their own while the
// next chunk is fetched; the slices are put back together in their order.
Result<std::vector<Unthreaded>> fetch_parsed(imap::Client& session, std::string_view role, std::uint32_t validity,
                                             const std::vector<std::uint32_t>& uids) {
  constexpr size_t kSlice = 13;
  std::vector<Unthreaded> parsed;
  if (uids.empty()) return parsed;
  TB_ASSIGN(auto chunks, chunk_plan(session, uids));
  std::vector<std::future<std::vector<Unthreaded>>> slices;
  Status failed;
  for (const auto& chunk : chunks) {
    auto items = session.uid_fetch(uid_set(chunk), kBodyItems);
    if (!items.ok()) {
      failed = err(items);
      break;
    }
    auto held = std::make_shared<const std::vector<imap::FetchItem>>(std::move(items).value());
    for (size_t at = 0; at < held->size(); at += kSlice)
      slices.push_back(std::async(std::launch::async, [held, at, role = std::string(role), validity] {
        std::vector<Unthreaded> out;
        size_t end = std::min(held->size(), at + kSlice);
        parse_items(role, validity, std::span(held->data() + at, end - at), out);
        return out;
      }));
  }
  for (auto& f : slices) {
    auto part = f.get();
    std::move(part.begin(), part.end(), std::back_inserter(parsed));
  }
  TB_TRY(failed);
  return parsed;
}

// The session fetches the chunks one after another while a second thread
// parses and writes what has arrived; the messages are still written in the
// server's order, and a failure ends the call as it would without the
// overlap: a write error first, else a fetch error, with everything fetched
// before it written.
Result<std::vector<db::Message>> fetch_into(imap::Client& session, db::Db& store, std::string_view role,
                                            std::uint32_t validity, const std::vector<std::uint32_t>& uids) {
  std::vector<db::Message> stored;
  WriteQueue queue;
  Status written;
  std::thread writer([&] {
    for (;;) {
      auto chunks = queue.take();
      if (chunks.empty()) return;
      written = store_items(store, role, validity, chunks, stored);
      if (!written.ok()) return queue.fail();
    }
  });
  struct Join {
    WriteQueue& q;
    std::thread& t;
    ~Join() {
      q.close();
      t.join();
    }
  };
  Status fetched;
  {
    Join join{queue, writer};
    auto chunks = chunk_plan(session, uids);
    if (!chunks.ok()) fetched = chunks.take_err();
    for (const auto& chunk : chunks.ok() ? *chunks : std::vector<std::vector<std::uint32_t>>{}) {
      auto items = session.uid_fetch(uid_set(chunk), kBodyItems);
      if (!items.ok()) {
        fetched = err(items);
        break;
      }
      if (!queue.push(std::move(items).value())) break;
    }
  }
  TB_TRY(written);
  TB_TRY(fetched);
  return stored;
}

}  // namespace imap_acc
