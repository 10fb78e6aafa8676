/*
 * Speaks IMAP over a Stream. send_args writes a tagged command, then run_passing reads responses
 * until the tagged answer, collecting the untagged ones in untagged_, from which the command
 * methods build their results. The next command clears that list. Capabilities are noted from
 * responses as they are read. A read, write or protocol failure closes the connection through
 * fail_connection, whereas a tagged refusal leaves it usable. The expected order is read_greeting,
 * starttls if wanted, login, then mailbox commands.
 */
#include "imap/imap_client.h"

#include <algorithm>

#include "util/fmt.h"
#include "util/text.h"

namespace imap {
namespace {

constexpr size_t kMaxQuoted = 1024;
constexpr size_t kMaxErrorText = 500;

using util::text::iequals_ascii;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

// The server's answer as an error text: printable, bounded.
std::string answer_text(std::string_view line) {
  std::string out;
  for (char c : line) {
    // The length is tested before each byte, so a long answer is cut to 500 bytes and the ellipsis
    // comes on top of that.
    if (out.size() >= kMaxErrorText) {
      out += "…";
      break;
    }
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) out = "serveris atsakė be paaiškinimo";
  return out;
}

// Raw arguments are written without quoting, so a line break in one would end the command early
// and make the server read the rest as another command.
bool safe_raw(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

std::vector<std::string> atom_texts(const Value& list) {
  std::vector<std::string> out;
  for (const Value& v : list.items)
    if (v.is_text()) out.push_back(v.text);
  return out;
}

// Both sets must expand to the same length because source[i] is paired with target[i]. Arguments
// 7, 3:4 and 10:11 give validity 7 with 3 mapped to 10 and 4 to 11.
std::optional<CopyUid> copyuid_of(const Response& r) {
  if (r.code != "COPYUID" || r.code_args.size() < 3) return std::nullopt;
  auto validity = r.code_args[0].u32();
  if (!validity || !r.code_args[1].is_atom() || !r.code_args[2].is_atom()) return std::nullopt;
  auto src = expand_uid_set(r.code_args[1].text);
  auto dst = expand_uid_set(r.code_args[2].text);
  if (!src || !dst || src->size() != dst->size()) return std::nullopt;
  return CopyUid{*validity, std::move(*src), std::move(*dst)};
}

// Days since 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day last, and grouped in eras of 400 years or 146097 days. For 1970-01-01, y becomes 1969,
// era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division rounds towards zero, so negative years are shifted first to keep yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

bool quotable(std::string_view s) {
  if (s.size() > kMaxQuoted) return false;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    // A quote or backslash also answers false, so send_args passes such strings as literals, and
    // the escaping in quote matters only to direct callers.
    if (u >= 0x80 || c == '\r' || c == '\n' || c == '\0' || c == '"' || c == '\\') return false;
  }
  return true;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

bool ListEntry::has(std::string_view attribute) const {
  return std::any_of(attributes.begin(), attributes.end(), [&](const std::string& a) { return iequals_ascii(a, attribute); });
}

// After the day, which may have one or two digits, the fields are read at fixed offsets. A wrong
// separator, an unknown month or a non-digit gives nullopt.
std::optional<int64_t> parse_internaldate(std::string_view s) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  // d[d]-Mon-yyyy hh:mm:ss +zzzz
  size_t dash = s.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 2) return std::nullopt;
  auto num = [](std::string_view t, int& out) {
    if (t.empty()) return false;
    int v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return true;
  };
  int day, year, hh, mm, ss, zone;
  if (!num(s.substr(0, dash), day)) return std::nullopt;
  std::string_view rest = s.substr(dash + 1);
  // The sum is the length of "Jul-1996 02:44:25 -0700", 23 characters. It keeps the indexing below
  // within bounds; text after those characters is ignored.
  if (rest.size() < 3 + 1 + 4 + 1 + 8 + 1 + 5) return std::nullopt;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (iequals_ascii(rest.substr(0, 3), months[i])) month = i + 1;
  if (month < 0 || rest[3] != '-' || rest[8] != ' ' || rest[11] != ':' || rest[14] != ':' || rest[17] != ' ')
    return std::nullopt;
  if (!num(rest.substr(4, 4), year) || !num(rest.substr(9, 2), hh) || !num(rest.substr(12, 2), mm) ||
      !num(rest.substr(15, 2), ss) || !num(rest.substr(19, 4), zone))
    return std::nullopt;
  char sign = rest[18];
  if (sign != '+' && sign != '-') return std::nullopt;
  // Second 60 is accepted for leap seconds and counts as the first second of the next minute.
  if (day < 1 || day > 31 || hh > 23 || mm > 59 || ss > 60) return std::nullopt;
  int64_t secs = days_from_civil(year, unsigned(month), unsigned(day)) * 86400 + hh * 3600 + mm * 60 + ss;
  int64_t off = (zone / 100) * 3600 + (zone % 100) * 60;
  // The zone is hhmm ahead of UTC, so its sign is reversed to get back to UTC. For 02:44:25 -0700,
  // off is 25200 seconds and is added, giving 09:44:25 UTC.
  secs += sign == '+' ? -off : off;
  return secs * 1000;
}

Client::Client(std::unique_ptr<Stream> stream, Limits limits) : stream_(std::move(stream)), limits_(limits) {
  // The reader keeps the plain pointer. It survives a move of the Client, since the unique_ptr
  // hands over the same Stream object. With a null stream alive_ is false, and read_response
  // returns before the reader is used.
  Stream* s = stream_.get();
  alive_ = s != nullptr;
  reader_ = std::make_unique<Reader>([s](char* buf, size_t cap) { return s->read(buf, cap); }, limits_);
}

Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

// The stream is closed but not destroyed, because the reader still points to it. Later commands
// then fail on alive_ without touching it.
void Client::fail_connection() {
  alive_ = false;
  if (stream_) stream_->close();
}

// Capabilities can come as an untagged CAPABILITY response or as a response code on another one,
// such as the greeting. Either replaces the whole earlier set. Names are stored upper-cased so
// that lookups can compare exactly.
void Client::note_capabilities(const Response& r) {
  if (r.kind == Response::Kind::Untagged && r.name == "CAPABILITY") {
    std::set<std::string> caps;
    for (const Value& v : r.data)
      if (v.is_atom()) caps.insert(upper(v.text));
    caps_ = std::move(caps);
  } else if (r.code == "CAPABILITY") {
    std::set<std::string> caps;
    for (const Value& v : r.code_args)
      if (v.is_atom()) caps.insert(upper(v.text));
    caps_ = std::move(caps);
  }
}

// Greeting, continuations and command answers all come through here. After a read or parse error
// it is no longer known where the next response starts, so the connection is given up.
Result<Response> Client::read_response() {
  if (!alive_) return err(ErrKind::network, "ryšys nutrūkęs");
  auto raw = reader_->next();
  if (!raw.ok()) {
    fail_connection();
    return raw.take_err();
  }
  auto r = parse_response(std::move(*raw), limits_);
  if (!r.ok()) {
    fail_connection();
    return r.take_err();
  }
  note_capabilities(*r);
  return r;
}

// Must come before the first command, which would otherwise take the greeting for one of its own
// answers.
Status Client::read_greeting() {
  TB_ASSIGN(Response r, read_response());
  if (r.kind == Response::Kind::Untagged && r.name == "OK") return ok();
  if (r.kind == Response::Kind::Untagged && r.name == "PREAUTH") {
    // PREAUTH means the server already regards the session as authenticated, so no login is
    // needed.
    preauth_ = true;
    return ok();
  }
  fail_connection();
  if (r.kind == Response::Kind::Untagged && r.name == "BYE") return err(answer_text(r.line));
  return err("neteisingas serverio pasisveikinimas");
}

// Text gathers in one buffer, which is flushed only where a literal needs the server's consent. A
// 5-byte literal is announced as {5}, followed by a wait for "+", or with LITERAL+ as {5+}, its
// bytes following in the same write.
Status Client::send_args(const std::string& tag, const std::vector<Arg>& args) {
  // Only capabilities already known are consulted, as asking here would start a second command
  // inside this one. When unknown, the waiting form is used.
  const bool literal_plus = caps_ && caps_->count("LITERAL+");
  std::string out = tag;
  for (const Arg& a : args) {
    out.push_back(' ');
    if (a.kind == Arg::Kind::Raw) {
      if (!safe_raw(a.text)) return err("netinkamas komandos argumentas");
      out += a.text;
      continue;
    }
    if (a.kind == Arg::Kind::String && quotable(a.text)) {
      out += quote(a.text);
      continue;
    }
    out += "{" + std::to_string(a.text.size()) + (literal_plus ? "+}\r\n" : "}\r\n");
    if (!literal_plus) {
      if (auto s = stream_->write(out); !s.ok()) {
        fail_connection();
        return s;
      }
      // What was sent must not be repeated; the next write starts with the literal's own bytes.
      out.clear();
      TB_TRY(wait_continuation(tag));
    }
    out += a.text;
  }
  out += "\r\n";
  if (auto s = stream_->write(out); !s.ok()) {
    fail_connection();
    return s;
  }
  return ok();
}

// Waits for "+" before a literal. A tagged answer instead means the server
// refused the command; it is returned as the error.
Status Client::wait_continuation(const std::string& tag) {
  for (;;) {
    TB_ASSIGN(Response r, read_response());
    if (r.kind == Response::Kind::Continuation) return ok();
    if (r.kind == Response::Kind::Tagged) {
      // Only one command is outstanding at a time, so a foreign tag means the two sides are out of
      // step.
      if (r.tag != tag) {
        fail_connection();
        return err("neteisingas serverio atsakymas (svetima žymė)");
      }
      // The literal's bytes have not been sent yet, so after a refusal the connection is still in
      // step and stays open.
      return err(ErrKind::refused, answer_text(r.line));
    }
    if (r.name == "BYE") {
      fail_connection();
      return err(answer_text(r.line));
    }
    // Untagged responses arriving during the wait belong to the running command and are kept for
    // it.
    untagged_.push_back(std::move(r));
  }
}

Result<Response> Client::run(const std::vector<Arg>& args) { return run_passing(args, nullptr); }

// Returns the tagged OK, leaving in untagged_ whatever pass did not claim. pass may move data out
// of a response it claims, but must leave one it declines intact, since that one is stored.
Result<Response> Client::run_passing(const std::vector<Arg>& args, const std::function<bool(Response&)>& pass) {
  if (!alive_) return err(ErrKind::network, "ryšys nutrūkęs");
  // Cleared before sending, because wait_continuation may already add responses while the
  // arguments go out.
  untagged_.clear();
  std::string tag = util::fmt("A{}", next_tag_++);
  // A server answers LOGOUT with BYE before the tagged OK, so there BYE is an ordinary response;
  // elsewhere it ends the connection.
  const bool is_logout = !args.empty() && args[0].kind == Arg::Kind::Raw && iequals_ascii(args[0].text, "LOGOUT");
  TB_TRY(send_args(tag, args));
  for (;;) {
    TB_ASSIGN(Response r, read_response());
    if (r.kind == Response::Kind::Tagged) {
      if (r.tag != tag) {
        fail_connection();
        return err("neteisingas serverio atsakymas (svetima žymė)");
      }
      // NO and BAD both become a refusal, and the connection remains open for further commands.
      if (r.name != "OK") return err(ErrKind::refused, answer_text(r.line));
      return r;
    }
    if (r.kind == Response::Kind::Continuation) {
      // Nothing of ours waits for one here; a server asking for more would
      // stall the command, so give up on the connection.
      fail_connection();
      return err("neteisingas serverio atsakymas (nelaukta tąsa)");
    }
    if (r.name == "BYE" && !is_logout) {
      fail_connection();
      return err(answer_text(r.line));
    }
    if (pass && pass(r)) continue;
    untagged_.push_back(std::move(r));
  }
}

// A refusal returns before the handshake and leaves the connection open and unencrypted, so
// callers must check the status before they send a password.
Status Client::starttls(const std::string& host) {
  TB_TRY(run({raw("STARTTLS")}));
  // Bytes that arrived after the answer but before the handshake could have
  // been injected by anyone on the path: drop them, and what we knew.
  reader_->discard_buffered();
  caps_.reset();
  if (auto s = stream_->start_tls(host); !s.ok()) {
    fail_connection();
    return s;
  }
  return ok();
}

Status Client::login(std::string_view user, std::string_view password) {
  auto r = run({raw("LOGIN"), str(std::string(user)), str(std::string(password))});
  if (!r.ok()) return r.take_err();
  // Servers often offer other capabilities after login. Unless this answer brought a new list,
  // which note_capabilities has then stored, the old one is dropped and capabilities() asks again.
  if (r->code != "CAPABILITY") {
    bool seen = std::any_of(untagged_.begin(), untagged_.end(), [](const Response& u) { return u.name == "CAPABILITY"; });
    if (!seen) caps_.reset();
  }
  return ok();
}

Result<std::set<std::string>> Client::capabilities() {
  if (!caps_) {
    TB_TRY(run({raw("CAPABILITY")}));
    // A server that answers OK without a list gets an empty set, so the question is not repeated
    // on each call.
    if (!caps_) caps_ = std::set<std::string>{};
  }
  return *caps_;
}

// A failed query counts as the capability being absent; the error itself is not reported.
bool Client::has_capability(std::string_view cap) {
  auto caps = capabilities();
  return caps.ok() && caps->count(upper(cap)) > 0;
}

Result<std::vector<ListEntry>> Client::list(std::string_view reference, std::string_view pattern) {
  TB_TRY(run({raw("LIST"), str(std::string(reference)), str(std::string(pattern))}));
  std::vector<ListEntry> out;
  for (const Response& r : untagged_) {
    // A malformed entry is skipped and does not fail the whole listing.
    if (r.name != "LIST" || r.data.size() < 3 || !r.data[0].is_list() || !r.data[2].is_text()) continue;
    ListEntry e;
    e.attributes = atom_texts(r.data[0]);
    if (r.data[1].is_text()) e.delimiter = r.data[1].text;
    e.name = r.data[2].text;
    out.push_back(std::move(e));
  }
  return out;
}

// The tagged OK alone does not prove that the extension is on. Only an untagged ENABLED naming it
// does, so OK without that gives false.
Result<bool> Client::enable(std::string_view extension) {
  TB_TRY(run({raw("ENABLE"), raw(std::string(extension))}));
  for (const Response& r : untagged_)
    if (r.name == "ENABLED")
      for (const Value& v : r.data)
        if (v.is_atom() && iequals_ascii(v.text, extension)) {
          enabled_.insert(upper(extension));
          return true;
        }
  return false;
}

bool Client::enabled(std::string_view extension) const { return enabled_.count(upper(extension)) > 0; }

Status Client::create(std::string_view mailbox) {
  TB_TRY(run({raw("CREATE"), str(std::string(mailbox))}));
  return ok();
}

Result<std::optional<Namespace>> Client::personal_namespace() {
  TB_TRY(run({raw("NAMESPACE")}));
  for (const Response& r : untagged_) {
    if (r.name != "NAMESPACE" || r.data.empty() || !r.data[0].is_list() || r.data[0].items.empty()) continue;
    // The first value holds the personal namespaces. In (("INBOX." ".")) NIL NIL, items[0] is
    // ("INBOX." "."), which gives the prefix and the separator. NIL there is not a list and ends
    // in an empty result.
    const Value& first = r.data[0].items[0];
    if (!first.is_list() || first.items.size() < 2 || !first.items[0].is_text()) continue;
    Namespace ns{first.items[0].text, first.items[1].is_text() ? first.items[1].text : ""};
    return std::optional<Namespace>(std::move(ns));
  }
  return std::optional<Namespace>{};
}

Result<MailboxInfo> Client::open(const char* verb, std::string_view mailbox) {
  // Cleared before the command because a SELECT or EXAMINE that the server refuses still leaves
  // the earlier mailbox deselected.
  selected_.clear();
  TB_ASSIGN(Response done, run({raw(verb), str(std::string(mailbox))}));
  if (std::string_view(verb) == "SELECT") selected_ = std::string(mailbox);
  MailboxInfo info;
  for (const Response& r : untagged_) {
    // The count precedes the name, as in "172 EXISTS", so it is found in number. If several
    // arrive, the last one wins.
    if (r.number && r.name == "EXISTS") info.exists = *r.number;
    else if (r.name == "FLAGS" && !r.data.empty() && r.data[0].is_list()) info.flags = atom_texts(r.data[0]);
    else if (r.name == "OK" && !r.code_args.empty()) {
      if (r.code == "UIDVALIDITY") info.uidvalidity = r.code_args[0].u32();
      else if (r.code == "UIDNEXT") info.uidnext = r.code_args[0].u32();
      else if (r.code == "HIGHESTMODSEQ") info.highest_modseq = r.code_args[0].u64();
    } else if (r.name == "OK" && r.code == "NOMODSEQ") {
      info.no_modseq = true;
    }
  }
  // READ-ONLY is a code of the tagged answer, so it is taken from done and not from the untagged
  // responses.
  info.read_only = done.code == "READ-ONLY";
  return info;
}

Result<MailboxInfo> Client::select(std::string_view mailbox) { return open("SELECT", mailbox); }
Result<MailboxInfo> Client::examine(std::string_view mailbox) { return open("EXAMINE", mailbox); }

// UIDs from several SEARCH responses are joined in the order received, without sorting or removing
// duplicates. No SEARCH response gives an empty list, not an error.
Result<std::vector<uint32_t>> Client::uid_search(const std::vector<Arg>& criteria, std::string_view charset) {
  std::vector<Arg> args{raw("UID"), raw("SEARCH")};
  if (!charset.empty()) {
    args.push_back(raw("CHARSET"));
    args.push_back(raw(std::string(charset)));
  }
  args.insert(args.end(), criteria.begin(), criteria.end());
  TB_TRY(run(args));
  std::vector<uint32_t> out;
  for (const Response& r : untagged_) {
    if (r.name != "SEARCH") continue;
    for (const Value& v : r.data)
      if (auto n = v.u32()) out.push_back(*n);
  }
  return out;
}

namespace {

bool is_fetch(const Response& r) { return r.name == "FETCH" && r.number && !r.data.empty() && r.data[0].is_list(); }

// A FETCH response as its item; the body is moved out of the response.
FetchItem fetch_item(Response& r) {
  FetchItem f;
  f.seq = *r.number;
  auto& kv = r.data[0].items;
  // Names and values alternate: (UID 7 FLAGS (\Seen)) sets uid to 7 and flags to \Seen. A name
  // without a value at the end is ignored, and a name that is not an atom ends the reading with
  // what was found so far.
  for (size_t i = 0; i + 1 < kv.size(); i += 2) {
    if (!kv[i].is_atom()) break;
    std::string name = upper(kv[i].text);
    Value& v = kv[i + 1];
    if (name == "UID") {
      f.uid = v.u32();
    } else if (name == "FLAGS" && v.is_list()) {
      f.flags = atom_texts(v);
    } else if (name == "INTERNALDATE" && v.is_string()) {
      f.internaldate = v.text;
      f.internaldate_ms = parse_internaldate(v.text);
    } else if ((name.rfind("BODY[]", 0) == 0 || name == "RFC822" || name.rfind("BINARY[]", 0) == 0) &&
               v.is_string()) {
      // The body is moved, and continue keeps it out of items, so a large message is not held
      // twice. The other recognised values appear both in their own field and in items. The prefix
      // test above also accepts a partial answer such as BODY[]<0>.
      f.body = std::move(v.text);
      v.text.clear();
      continue;
    }
    f.items.emplace_back(std::move(name), std::move(v));
  }
  return f;
}

}  // namespace

Result<std::vector<FetchItem>> Client::uid_fetch(std::string_view set, std::string_view items) {
  TB_TRY(run({raw("UID"), raw("FETCH"), raw(std::string(set)), raw(std::string(items))}));
  std::vector<FetchItem> out;
  for (Response& r : untagged_)
    if (is_fetch(r)) out.push_back(fetch_item(r));
  // fetch_item has moved the contents out, so the emptied responses must not stay visible through
  // untagged().
  untagged_.clear();
  return out;
}

Status Client::uid_fetch_each(std::string_view set, std::string_view items,
                              const std::function<void(FetchItem&&)>& each) {
  // each runs while this command's answers are still being read. It must not issue a command on
  // the same client, which would clear untagged_ and consume those answers. Claimed items are not
  // collected, so memory does not grow with the size of the set.
  auto pass = [&](Response& r) {
    if (!is_fetch(r)) return false;
    each(fetch_item(r));
    return true;
  };
  auto done = run_passing({raw("UID"), raw("FETCH"), raw(std::string(set)), raw(std::string(items))}, pass);
  untagged_.clear();
  if (!done.ok()) return done.take_err();
  return ok();
}

Result<Changes> Client::uid_fetch_changed(std::string_view set, std::string_view items, uint64_t modseq,
                                          bool vanished) {
  // With modseq 715 and vanished set this gives (CHANGEDSINCE 715 VANISHED).
  std::string modifiers = "(CHANGEDSINCE " + std::to_string(modseq) + (vanished ? " VANISHED)" : ")");
  TB_TRY(run({raw("UID"), raw("FETCH"), raw(std::string(set)), raw(std::string(items)), raw(modifiers)}));
  Changes out;
  for (Response& r : untagged_) {
    if (is_fetch(r)) {
      out.items.push_back(fetch_item(r));
    } else if (r.name == "VANISHED") {
      // The UID set is the last value because an (EARLIER) mark may precede it, as in VANISHED
      // (EARLIER) 41,43:116. It is kept as ranges, since expanding a wide one could take much
      // memory.
      auto ranges = r.data.empty() || !r.data.back().is_atom() ? std::nullopt : uid_ranges(r.data.back().text);
      // Skipping an unreadable set would hide expunged messages from the caller, so the whole call
      // fails.
      if (!ranges) return err("neteisingas serverio atsakymas (VANISHED)");
      out.vanished.insert(out.vanished.end(), ranges->begin(), ranges->end());
    }
  }
  untagged_.clear();
  return out;
}

// Flags go as raw words because system flags such as \Seen are not strings in the protocol. Two
// flags give (\Seen \Flagged), none gives ().
Status Client::uid_store(std::string_view set, std::string_view action, const std::vector<std::string>& flags) {
  std::string list = "(";
  for (size_t i = 0; i < flags.size(); ++i) {
    if (i) list += ' ';
    list += flags[i];
  }
  list += ')';
  TB_TRY(run({raw("UID"), raw("STORE"), raw(std::string(set)), raw(std::string(action)), raw(list)}));
  return ok();
}

// COPYUID may come in the tagged answer or, as is usual for MOVE, in an untagged OK before it, so
// both are searched. An empty result is still success: the messages were copied or moved, but
// their new UIDs are unknown.
Result<std::optional<CopyUid>> Client::copy_or_move(const char* verb, std::string_view set, std::string_view mailbox) {
  TB_ASSIGN(Response done, run({raw("UID"), raw(verb), raw(std::string(set)), str(std::string(mailbox))}));
  if (auto c = copyuid_of(done)) return std::optional<CopyUid>(std::move(*c));
  for (const Response& r : untagged_)
    if (r.name == "OK")
      if (auto c = copyuid_of(r)) return std::optional<CopyUid>(std::move(*c));
  return std::optional<CopyUid>();
}

Result<std::optional<CopyUid>> Client::uid_copy(std::string_view set, std::string_view mailbox) {
  return copy_or_move("COPY", set, mailbox);
}

Result<std::optional<CopyUid>> Client::uid_move(std::string_view set, std::string_view mailbox) {
  return copy_or_move("MOVE", set, mailbox);
}

// Removes only those messages of the set that are also flagged \Deleted.
Status Client::uid_expunge(std::string_view set) {
  TB_TRY(run({raw("UID"), raw("EXPUNGE"), raw(std::string(set))}));
  return ok();
}

// Removes each message flagged \Deleted in the selected mailbox, including those that another
// client flagged.
Status Client::expunge() {
  TB_TRY(run({raw("EXPUNGE")}));
  return ok();
}

// The flag list is sent even when empty, the date only when given, and the message last as a
// literal. An empty result still means the message was stored, so repeating the call would add a
// second copy.
Result<std::optional<AppendUid>> Client::append(std::string_view mailbox, const std::vector<std::string>& flags,
                                                std::string_view message, std::string_view date) {
  std::vector<Arg> args{raw("APPEND"), str(std::string(mailbox))};
  std::string list = "(";
  for (size_t i = 0; i < flags.size(); ++i) {
    if (i) list += ' ';
    list += flags[i];
  }
  list += ')';
  args.push_back(raw(list));
  if (!date.empty()) args.push_back(str(std::string(date)));
  args.push_back(literal(std::string(message)));
  TB_ASSIGN(Response done, run(args));
  if (done.code == "APPENDUID" && done.code_args.size() >= 2) {
    auto v = done.code_args[0].u32();
    auto u = done.code_args[1].u32();
    if (v && u) return std::optional<AppendUid>(AppendUid{*v, *u});
  }
  return std::optional<AppendUid>();
}

Status Client::logout() {
  auto r = run({raw("LOGOUT")});
  // The connection is closed whatever the server answered, so the client cannot be used again even
  // when an error is returned.
  alive_ = false;
  if (stream_) stream_->close();
  if (!r.ok()) return r.take_err();
  return ok();
}

}  // namespace imap
