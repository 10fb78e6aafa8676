#include "imap_acc/fetch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <span>
#include <thread>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "db/batch.h"
#include "db/db.h"
#include "mime/html_text.h"
#include "mime/invites.h"
#include "mime/attachment_types.h"
#include "imap_acc/ids.h"
#include "mime/reading.h"
#include "imap_acc/session.h"
#include "util/text.h"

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

std::string addr_list(const std::vector<message_parts::Address>& list) {
  std::string out;
  for (const auto& a : list) {
    if (a.addr.empty()) continue;
    if (!out.empty()) out += ", ";
    auto name = util::text::trim_ascii(a.name);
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

std::vector<db::Attachment> attachments_of(const message_parts::Parsed& p) {
  std::vector<db::Attachment> out;
  for (size_t pos = 0; pos < p.attachments.size(); ++pos) {
    const auto& a = p.attachments[pos];
    db::Attachment att;
    att.attachment_id = std::to_string(pos);
    att.filename = !a.filename.empty() ? a.filename : mime::unnamed_name(a.is_message ? "message/rfc822" : a.mime_type);
    att.mime_type = a.mime_type;
    att.size = a.size;
    att.content_id = a.content_id;
    out.push_back(std::move(att));
  }
  bool has_invite = false;
  for (const auto& a : out) has_invite = has_invite || mime::is_invite(a);
  if (!has_invite && p.first_calendar) {
    db::Attachment inv;
    inv.attachment_id = mime::inline_attachment_id(*p.first_calendar);
    inv.filename = "invite.ics";
    inv.mime_type = "text/calendar";
    inv.size = static_cast<int64_t>(p.first_calendar->size());
    out.push_back(std::move(inv));
  }
  mime::dedupe_invites(out);
  return out;
}

void apply_flags(db::Message& m, std::string_view role, const std::vector<std::string>& flags) {
  auto labels = flag_labels(role, flags);
  m.labels = join_labels(labels);
  m.is_unread = std::find(labels.begin(), labels.end(), "UNREAD") != labels.end();
}

std::optional<Unthreaded> parse_unthreaded(std::string_view role, std::uint32_t validity, const RawFetched& raw) {
  auto parsed = message_parts::parse(raw.body, message_parts::AttachmentData::counted);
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
  // A plain-text mail is stored as plain text only: the reader shows it as
  // text (quote folding, linked addresses, the dark theme).
  if (p.has_html) m.body_html = std::move(p.html);
  m.body_text = p.has_text ? std::move(p.text) : std::string();
  if (is_blank(m.body_text) && !m.body_html.empty()) m.body_text = mime::html_to_text(m.body_html);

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
                   std::vector<std::vector<imap::FetchItem>>& chunks, std::vector<db::Message>& stored,
                   std::set<std::string>* moved_in) {
  std::vector<Unthreaded> parsed;
  for (auto& items : chunks) {
    for (auto& item : items) {
      parse_items(role, validity, std::span(&item, 1), parsed);
      item.body.reset();  // parsed: the raw message is not held beside its text
    }
  }
  return write_parsed(store, parsed, stored, moved_in);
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

// A server may answer with messages it was not asked for (another UID, or
// none); only the asked ones are stored, or a stray message would sit in
// the store, under this folder, until the next sync found it gone.
class Asked {
 public:
  explicit Asked(std::vector<std::uint32_t> uids) : uids_(std::move(uids)) { std::sort(uids_.begin(), uids_.end()); }
  bool operator()(const imap::FetchItem& item) const {
    return item.uid && std::binary_search(uids_.begin(), uids_.end(), *item.uid);
  }

 private:
  std::vector<std::uint32_t> uids_;
};

// The UIDs cut into fetch chunks by the sizes the server gives.
Result<std::vector<std::vector<std::uint32_t>>> chunk_plan(imap::Client& session,
                                                           const std::vector<std::uint32_t>& uids) {
  TB_ASSIGN(auto sizes, sizes_of(session, uids));
  return fetch_chunks(uids, [&](std::uint32_t uid) {
    auto it = sizes.find(uid);
    return it == sizes.end() ? std::uint64_t{0} : it->second;
  });
}

// The page's messages, parsed by kThreads threads of their own as they
// arrive (the rest of the page still on its way), put back in the order
// they were added.
class ParsePool {
 public:
  static constexpr size_t kThreads = 4;

  ParsePool(std::string_view role, std::uint32_t validity) : role_(role), validity_(validity) {
    try {
      for (size_t i = 0; i < kThreads; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  ~ParsePool() { stop(); }
  ParsePool(const ParsePool&) = delete;
  ParsePool& operator=(const ParsePool&) = delete;

  void add(imap::FetchItem item) {
    std::lock_guard lock(mu_);
    queue_.emplace_back(added_++, std::move(item));
    ready_.notify_one();
  }

  // Waits for every message added; an exception a parse threw is thrown here.
  std::vector<Unthreaded> finish() {
    stop();
    if (thrown_) std::rethrow_exception(thrown_);
    std::sort(done_.begin(), done_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Unthreaded> out;
    out.reserve(done_.size());
    for (auto& [at, u] : done_) out.push_back(std::move(u));
    return out;
  }

 private:
  void stop() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

  void work() {
    for (;;) {
      std::unique_lock lock(mu_);
      ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto [at, item] = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      std::vector<Unthreaded> one;
      std::exception_ptr thrown;
      try {
        parse_items(role_, validity_, std::span(&item, 1), one);
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      if (thrown && !thrown_) thrown_ = thrown;
      for (auto& u : one) done_.emplace_back(at, std::move(u));
    }
  }

  const std::string role_;
  const std::uint32_t validity_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::pair<size_t, imap::FetchItem>> queue_;
  size_t added_ = 0;
  bool closed_ = false;
  std::vector<std::pair<size_t, Unthreaded>> done_;
  std::exception_ptr thrown_;
  std::vector<std::thread> threads_;
};

}  // namespace

Status write_parsed(db::Db& store, std::vector<Unthreaded>& parsed, std::vector<db::Message>& stored,
                    std::set<std::string>* moved_in) {
  if (parsed.empty()) return ok();
  return store.write_batch([&](db::Batch& batch) -> Status {
    for (auto& u : parsed) {
      choose_thread(u, [&](const std::string& id) { return batch.thread_of_message_id(id); });
      db::Message& m = u.message;
      if (batch.adopt_pending(m.message_id_header, m.id) && moved_in) moved_in->insert(m.id);
      TB_TRY(batch.upsert_taking_text(m));
      stored.push_back(std::move(m));
    }
    return ok();
  });
}

// Each chunk's messages are parsed while the rest of it, and the chunks
// after it, are still being fetched.
Result<std::vector<Unthreaded>> fetch_parsed(imap::Client& session, std::string_view role, std::uint32_t validity,
                                             const std::vector<std::uint32_t>& uids) {
  if (uids.empty()) return std::vector<Unthreaded>{};
  TB_ASSIGN(auto chunks, chunk_plan(session, uids));
  ParsePool pool(role, validity);
  Status fetched;
  for (const auto& chunk : chunks) {
    Asked asked(chunk);
    fetched = session.uid_fetch_each(uid_set(chunk), kBodyItems, [&](imap::FetchItem&& item) {
      if (asked(item)) pool.add(std::move(item));
    });
    if (!fetched.ok()) break;
  }
  auto parsed = pool.finish();
  TB_TRY(fetched);
  return parsed;
}

// The session fetches the chunks one after another while a second thread
// parses and writes what has arrived; the messages are still written in the
// server's order, and a failure ends the call as it would without the
// overlap: a write error first, else a fetch error, with everything fetched
// before it written.
Result<std::vector<db::Message>> fetch_into(imap::Client& session, db::Db& store, std::string_view role,
                                            std::uint32_t validity, const std::vector<std::uint32_t>& uids,
                                            std::set<std::string>* moved_in) {
  std::vector<db::Message> stored;
  WriteQueue queue;
  Status written;
  std::thread writer([&] {
    for (;;) {
      auto chunks = queue.take();
      if (chunks.empty()) return;
      written = store_items(store, role, validity, chunks, stored, moved_in);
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
      std::erase_if(*items, [asked = Asked(chunk)](const imap::FetchItem& item) { return !asked(item); });
      if (!queue.push(std::move(items).value())) break;
    }
  }
  TB_TRY(written);
  TB_TRY(fetched);
  return stored;
}

}  // namespace imap_acc
