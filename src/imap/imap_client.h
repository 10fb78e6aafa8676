#pragma once
// Our IMAP client: one connection, one thread, commands issued one at a
// time. Error texts are the client's own description or the server's answer
// (the tagged line without its tag, or a BYE); a command's text, which may
// hold a password, never appears in them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "imap/imap_response.h"
#include "imap/imap_stream.h"
#include "util/result.h"

namespace imap {

// One argument of a command: a raw protocol word (a keyword, a UID set, a
// parenthesised item list) or a string, which is sent quoted with escapes,
// or as a literal when it holds 8-bit bytes, CR, LF, NUL or is long.
struct Arg {
  enum class Kind { Raw, String, Literal };
  Kind kind = Kind::Raw;
  std::string text;
};
inline Arg raw(std::string s) { return Arg{Arg::Kind::Raw, std::move(s)}; }
inline Arg str(std::string s) { return Arg{Arg::Kind::String, std::move(s)}; }
// Always a literal (message bodies).
inline Arg literal(std::string s) { return Arg{Arg::Kind::Literal, std::move(s)}; }

// True when `s` can go as a quoted string; otherwise it goes as a literal.
bool quotable(std::string_view s);
// `s` as a quoted string: "..." with `"` and `\` escaped.
std::string quote(std::string_view s);

struct ListEntry {
  std::vector<std::string> attributes;  // as sent, e.g. "\HasNoChildren", "\Sent"
  std::string delimiter;                // empty when NIL
  std::string name;                     // as sent (modified UTF-7 not decoded)

  // Attribute present, ASCII case ignored.
  bool has(std::string_view attribute) const;
};

// The first personal namespace of a NAMESPACE answer (RFC 2342): where
// the user's own folders live, e.g. prefix "INBOX." with separator ".".
struct Namespace {
  std::string prefix;
  std::string separator;  // empty when NIL
};

struct MailboxInfo {
  uint32_t exists = 0;
  std::optional<uint32_t> uidvalidity;
  std::optional<uint32_t> uidnext;
  std::vector<std::string> flags;
  bool read_only = false;
  // CONDSTORE (RFC 7162): the folder's highest mod-sequence, or NOMODSEQ
  // when the server keeps none for it.
  std::optional<uint64_t> highest_modseq;
  bool no_modseq = false;
};


struct FetchItem {
  uint32_t seq = 0;
  std::optional<uint32_t> uid;
  std::optional<std::vector<std::string>> flags;
  std::optional<std::string> internaldate;     // as sent
  std::optional<int64_t> internaldate_ms;      // milliseconds since the epoch
  std::optional<std::string> body;             // BODY[] / BODY.PEEK[] / RFC822
  std::vector<std::pair<std::string, Value>> items;  // every item, name upper-cased
};

// What changed in a UID set since a mod-sequence: the messages whose flags
// changed and, with QRESYNC, the UIDs expunged (possibly more than that:
// UIDs of the set that have long been gone).
struct Changes {
  std::vector<FetchItem> items;
  std::vector<std::pair<uint32_t, uint32_t>> vanished;  // UID ranges
};

// COPYUID of a COPY or MOVE (RFC 4315): the source UIDs and the UIDs they
// got in the target, pairwise in the same order.
struct CopyUid {
  uint32_t uidvalidity = 0;
  std::vector<uint32_t> source;
  std::vector<uint32_t> target;
};

struct AppendUid {
  uint32_t uidvalidity = 0;
  uint32_t uid = 0;
};

// "17-Jul-1996 02:44:25 -0700" in milliseconds since the epoch.
std::optional<int64_t> parse_internaldate(std::string_view s);

class Client {
 public:
  explicit Client(std::unique_ptr<Stream> stream, Limits limits = {});
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  // The greeting; PREAUTH counts as a greeting, BYE fails.
  Status read_greeting();
  bool preauth() const { return preauth_; }

  // STARTTLS and the TLS handshake; anything the server sent before the
  // handshake is dropped, and the capabilities are forgotten. The error is
  // the server's refusal or the TLS library's text.
  Status starttls(const std::string& host);

  Status login(std::string_view user, std::string_view password);

  // The server's capabilities (asked with CAPABILITY when not known yet).
  Result<std::set<std::string>> capabilities();
  // True when the server advertises `cap` (upper-case name).
  bool has_capability(std::string_view cap);

  // ENABLE of one extension (RFC 5161); true when the server enabled it.
  Result<bool> enable(std::string_view extension);
  // True once enable() has enabled it on this connection.
  bool enabled(std::string_view extension) const;

  Result<std::vector<ListEntry>> list(std::string_view reference, std::string_view pattern);
  Status create(std::string_view mailbox);
  // NAMESPACE; none when the server lists no personal namespace.
  Result<std::optional<Namespace>> personal_namespace();
  Result<MailboxInfo> select(std::string_view mailbox);
  Result<MailboxInfo> examine(std::string_view mailbox);
  // The mailbox the last SELECT opened; empty when none is open for
  // writing (none selected yet, a failed SELECT, or EXAMINE).
  const std::string& selected() const { return selected_; }

  // UID SEARCH [CHARSET cs] criteria... → the UIDs the server gave.
  Result<std::vector<uint32_t>> uid_search(const std::vector<Arg>& criteria, std::string_view charset = {});
  // UID FETCH set items, e.g. ("1:*", "(UID FLAGS)").
  Result<std::vector<FetchItem>> uid_fetch(std::string_view set, std::string_view items);
  // The same as uid_fetch, each item handed to `each` as soon as its
  // response has been read (before the command has ended): a failure after
  // some items leaves them handed over.
  Status uid_fetch_each(std::string_view set, std::string_view items, const std::function<void(FetchItem&&)>& each);
  // UID FETCH set items (CHANGEDSINCE modseq [VANISHED]); VANISHED only
  // once QRESYNC is enabled.
  Result<Changes> uid_fetch_changed(std::string_view set, std::string_view items, uint64_t modseq, bool vanished);
  // UID STORE set action (flags...), action e.g. "+FLAGS.SILENT".
  Status uid_store(std::string_view set, std::string_view action, const std::vector<std::string>& flags);
  Result<std::optional<CopyUid>> uid_copy(std::string_view set, std::string_view mailbox);
  Result<std::optional<CopyUid>> uid_move(std::string_view set, std::string_view mailbox);
  Status uid_expunge(std::string_view set);
  Status expunge();
  // APPEND mailbox (flags) [date] message.
  Result<std::optional<AppendUid>> append(std::string_view mailbox, const std::vector<std::string>& flags,
                                          std::string_view message, std::string_view date = {});
  Status logout();

  // The untagged responses of the last command, in order.
  const std::vector<Response>& untagged() const { return untagged_; }
  // False once the server said BYE or the connection broke.
  bool alive() const { return alive_; }

  // A command with its untagged answers collected; for the commands above
  // and for tests.
  Result<Response> run(const std::vector<Arg>& args);

 private:
  // run, with each untagged response first offered to `pass`: one it
  // returns true for is its own and is not kept in untagged().
  Result<Response> run_passing(const std::vector<Arg>& args, const std::function<bool(Response&)>& pass);
  Result<Response> read_response();
  Status send_args(const std::string& tag, const std::vector<Arg>& args);
  Status wait_continuation(const std::string& tag);
  Status finish(const Response& tagged);
  Result<MailboxInfo> open(const char* verb, std::string_view mailbox);
  Result<std::optional<CopyUid>> copy_or_move(const char* verb, std::string_view set, std::string_view mailbox);
  void note_capabilities(const Response& r);
  void fail_connection();

  std::unique_ptr<Stream> stream_;
  std::unique_ptr<Reader> reader_;
  Limits limits_;
  unsigned next_tag_ = 1;
  bool alive_ = true;
  std::string selected_;
  bool preauth_ = false;
  std::optional<std::set<std::string>> caps_;
  std::set<std::string> enabled_;
  std::vector<Response> untagged_;
};

}  // namespace imap
