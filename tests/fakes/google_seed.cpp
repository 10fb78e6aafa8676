#include "fakes/google_seed.h"

#include <initializer_list>
#include <map>
#include <string_view>

namespace fakes {
namespace {

using nlohmann::json;

// The object test comes first because items() on an array would yield its indexes as keys. An
// empty object passes: missing keys are left to the readers below.
Status only_keys(const json& j, std::string_view where, std::initializer_list<std::string_view> keys) {
  if (!j.is_object()) return err(std::string(where) + ": expected an object");
  for (const auto& [k, v] : j.items()) {
    bool known = false;
    for (auto key : keys) known = known || k == key;
    if (!known) return err(std::string(where) + ": unknown key \"" + k + "\"");
  }
  return ok();
}

// `required` covers only absence: a key that is present but holds "" passes, so a caller that
// needs a non-empty text must test for it. The contains() test must precede j[key], since a const
// json may not be indexed with a missing key.
Result<std::string> text(const json& j, const char* key, std::string_view where, bool required) {
  if (!j.contains(key)) {
    if (required) return err(std::string(where) + ": \"" + key + "\" is missing");
    return std::string();
  }
  if (!j[key].is_string()) return err(std::string(where) + ": \"" + key + "\" is not a string");
  return j[key].get<std::string>();
}

// A missing key and an empty list give the same result; an explicit null is an error.
Result<json> list(const json& j, const char* key, std::string_view where) {
  if (!j.contains(key)) return json::array();
  if (!j[key].is_array()) return err(std::string(where) + ": \"" + key + "\" is not a list");
  return j[key];
}

Result<std::vector<std::string>> texts(const json& j, const char* key, std::string_view where) {
  TB_ASSIGN(json items, list(j, key, where));
  std::vector<std::string> out;
  for (const auto& v : items) {
    if (!v.is_string()) return err(std::string(where) + ": \"" + key + "\" holds a non-string");
    out.push_back(v.get<std::string>());
  }
  return out;
}

Status seed_send_as(FakeGoogle& google, const std::string& email, const json& entries, const std::string& where) {
  std::vector<SendAs> out;
  for (const auto& e : entries) {
    TB_TRY(only_keys(e, where, {"email", "display_name", "signature", "primary"}));
    SendAs s;
    TB_ASSIGN(s.email, text(e, "email", where, true));
    TB_ASSIGN(s.display_name, text(e, "display_name", where, false));
    TB_ASSIGN(s.signature, text(e, "signature", where, false));
    // Left out, the entry stays non-primary. Nothing here requires exactly one primary.
    if (e.contains("primary")) {
      if (!e["primary"].is_boolean()) return err(where + ": \"primary\" is not true or false");
      s.is_primary = e["primary"].get<bool>();
    }
    out.push_back(std::move(s));
  }
  google.set_send_as(email, std::move(out));
  return ok();
}

Status seed_messages(FakeGoogle& google, const std::string& email, const json& messages, const std::string& where) {
  // Local to one call, so the same thread name under two users gives two separate threads.
  std::map<std::string, std::string> threads;  // seed name -> thread id
  for (const auto& m : messages) {
    TB_TRY(only_keys(m, where, {"raw", "labels", "thread", "date_ms"}));
    TB_ASSIGN(std::string raw, text(m, "raw", where, true));
    TB_ASSIGN(std::vector<std::string> labels, texts(m, "labels", where));
    TB_ASSIGN(std::string thread, text(m, "thread", where, false));
    int64_t date = 0;
    if (m.contains("date_ms")) {
      // Zero is refused because 0 is what add_message gets when no date is given. The type is
      // tested first, as get() would throw on a string; 1.5 fails that test too.
      if (!m["date_ms"].is_number_integer() || m["date_ms"].get<int64_t>() <= 0)
        return err(where + ": \"date_ms\" is not a positive whole number");
      date = m["date_ms"].get<int64_t>();
    }
    // With two messages naming "t1", the first finds nothing and is added with thread id ""; its
    // returned id, say "m1", is stored under "t1", and the second is added with "m1". An empty
    // name counts as no thread and is never stored.
    auto known = thread.empty() ? threads.end() : threads.find(thread);
    std::string id = google.add_message(email, raw, std::move(labels), known == threads.end() ? "" : known->second, date);
    if (!thread.empty() && known == threads.end()) threads[thread] = id;
  }
  return ok();
}

Status seed_user(FakeGoogle& google, const json& u, const std::string& where, std::vector<std::string>& seen) {
  TB_TRY(only_keys(u, where, {"email", "send_as", "labels", "messages", "calendar_events"}));
  TB_ASSIGN(std::string email, text(u, "email", where, true));
  if (email.empty()) return err(where + ": \"email\" is empty");
  for (const auto& e : seen)
    if (e == email) return err(where + ": \"" + email + "\" is seeded twice");
  // Besides catching duplicates, this list is what seed_google later checks the signer against.
  seen.push_back(email);
  google.add_user(email);
  const std::string at = where + " (" + email + ")";
  // Tested here rather than left to list(), because a missing key must keep the primary entry that
  // add_user creates, while an empty list would replace it with none.
  if (u.contains("send_as")) {
    TB_ASSIGN(json entries, list(u, "send_as", at));
    TB_TRY(seed_send_as(google, email, entries, at + " send_as"));
  }
  TB_ASSIGN(json labels, list(u, "labels", at));
  for (const auto& l : labels) {
    TB_TRY(only_keys(l, at + " labels", {"id", "name"}));
    TB_ASSIGN(std::string id, text(l, "id", at + " labels", true));
    TB_ASSIGN(std::string name, text(l, "name", at + " labels", true));
    google.add_label(email, id, name);
  }
  TB_ASSIGN(json events, list(u, "calendar_events", at));
  for (const auto& e : events) {
    // Only the outer shape is checked; unlike elsewhere in the seed, unknown keys are not refused,
    // and the event is handed over as written.
    if (!e.is_object()) return err(at + " calendar_events: every entry must be an object");
    google.calendar().add_event(email, e);
  }
  TB_ASSIGN(json messages, list(u, "messages", at));
  return seed_messages(google, email, messages, at + " messages");
}

}  // namespace

Status seed_google(FakeGoogle& google, const json& seed) {
  TB_TRY(only_keys(seed, "seed", {"client", "users", "signer"}));
  if (seed.contains("client")) {
    const json& c = seed["client"];
    TB_TRY(only_keys(c, "client", {"id", "secret"}));
    TB_ASSIGN(std::string id, text(c, "id", "client", true));
    TB_ASSIGN(std::string secret, text(c, "secret", "client", true));
    google.set_client(std::move(id), std::move(secret));
  }
  TB_ASSIGN(json users, list(seed, "users", "seed"));
  std::vector<std::string> emails;
  for (size_t i = 0; i < users.size(); ++i)
    TB_TRY(seed_user(google, users[i], "users[" + std::to_string(i) + "]", emails));
  // Read after the users, since the name must match one of their emails exactly. Missing or empty
  // leaves the fake's default, the first user.
  TB_ASSIGN(std::string signer, text(seed, "signer", "seed", false));
  if (!signer.empty()) {
    bool known = false;
    for (const auto& e : emails) known = known || e == signer;
    if (!known) return err("seed: the signer \"" + signer + "\" is not one of the users");
    google.set_signer(signer);
  }
  return ok();
}

}  // namespace fakes
