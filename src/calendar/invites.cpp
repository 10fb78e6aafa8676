#include "calendar/invites.h"

#include <chrono>
#include <compare>
#include <utility>

#include "app/app_state.h"
#include "calendar/account.h"
#include "calendar/gcal.h"
#include "calendar/prop.h"
#include "mail/attachments.h"
#include "mime/addresses.h"
#include "mime/charset.h"
#include "mime/invites.h"
#include "util/short_hash.h"
#include "util/text.h"

namespace calendar {

namespace {

// The address of "Name <address>" or of a bare address, lower-cased.
std::string address_of(std::string_view entry) {
  size_t lt = entry.rfind('<');
  std::string_view a = lt == std::string_view::npos ? entry : entry.substr(lt + 1);
  while (!a.empty() && a.back() == '>') a.remove_suffix(1);
  return util::text::lower(util::text::trim(a));
}

std::string sender_address(const std::string& from) {
  auto entries = mime::split_addresses(from);
  return entries.empty() ? "" : address_of(entries.front());
}

std::string own_status(const Invite& inv, const std::vector<std::string>& mine) {
  for (const auto& a : inv.attendees) {
    if (std::find(mine.begin(), mine.end(), a.email) == mine.end()) continue;
    if (a.partstat == "ACCEPTED") return "accepted";
    if (a.partstat == "DECLINED") return "declined";
    if (a.partstat == "TENTATIVE") return "tentative";
    return "needsAction";
  }
  return "needsAction";
}

// The earlier row speaks for the same meeting only when the same organizer
// sent it: knowing a UID must not let anyone else cancel or rewrite it. Two
// invitations that name no organizer are not from "the same" one.
bool same_organizer(const db::InviteRow& earlier, const Invite& inv) {
  std::string theirs = address_of(earlier.organizer);
  return !inv.organizer.empty() && !theirs.empty() && util::text::iequals_ascii(theirs, inv.organizer);
}

// The other rows of the invitation's UID from its organizer, the newest
// message first. With `occurrences`, the series' rows come with the rows of
// every one of its occurrences; otherwise only the rows of the same meeting
// (the series, or the same occurrence).
std::vector<db::InviteRow> rows_of_uid(db::Db& store, const Invite& inv, const std::string& message_id,
                                       bool occurrences) {
  const std::string key = inv.occurrence_key();
  std::vector<db::InviteRow> out;
  for (auto& r : store.invites_for_uid(inv.uid))
    if (r.message_id != message_id && same_organizer(r, inv) && (occurrences || r.recurrence_id == key))
      out.push_back(std::move(r));
  return out;
}

// Which version of a meeting is current: SEQUENCE, then DTSTAMP (RFC 5546);
// copies of one version by their arrival.
struct Version {
  int64_t sequence = 0;
  int64_t dtstamp_ms = 0;
  int64_t internal_date = 0;
  auto operator<=>(const Version&) const = default;
  // The organizer's own order, without the arrival.
  bool not_newer_than(const Version& o) const {
    return std::pair(sequence, dtstamp_ms) <= std::pair(o.sequence, o.dtstamp_ms);
  }
};

Version version_of(const Invite& inv, int64_t internal_date) {
  return {inv.sequence, inv.dtstamp_ms, internal_date};
}

Version version_of(const db::InviteRow& r) {
  auto inv = parse(r.ics);
  return inv ? version_of(*inv, r.internal_date) : Version{0, 0, r.internal_date};
}

std::vector<std::string> ids_of(const std::vector<db::InviteRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.message_id);
  return ids;
}

// An occurrence of a series the user declined is not put into the calendar
// without being asked (its own answer is still its own).
bool series_declined(db::Db& store, const Invite& inv, const std::string& message_id) {
  if (!inv.recurrence_id) return false;
  for (const auto& r : rows_of_uid(store, inv, message_id, true))
    if (r.recurrence_id.empty() && r.status == "declined") return true;
  return false;
}

// An invitation as read from its message: one without an organizer is a
// meeting of that message alone, in the store and in Google Calendar.
std::optional<Invite> read_invite(const std::string& ics, const std::string& message_id) {
  auto inv = parse(ics);
  if (inv && inv->organizer.empty()) inv->own_key = util::short_hash(message_id);
  return inv;
}

// The series row of the invitation's meeting that this program imported into
// Google Calendar, when there is one.
std::optional<db::InviteRow> imported_series(db::Db& store, const Invite& inv, const std::string& message_id) {
  if (!inv.recurrence_id) return std::nullopt;
  for (auto& r : rows_of_uid(store, inv, message_id, true))
    if (r.recurrence_id.empty() && r.imported && !r.gcal_id.empty()) return std::move(r);
  return std::nullopt;
}

// Whether a cancelled occurrence's event is the program's own to remove
// from the calendar, and remove it; failures are left as they are.
void cancel_own_occurrence(app::AppState& state, db::Db& store, const Invite& inv, const std::string& message_id) {
  if (!imported_series(store, inv, message_id)) return;
  auto cal = calendar_for(state);
  if (!cal) return;
  auto found = find_event(*cal, inv);
  if (found && *found && own_instance(store, inv, message_id, **found))
    (void)cancel(*cal, (**found)["id"].get<std::string>());
}

// Whether a calendar can exist for this state at all: on a mailbox without
// any Gmail account the calendar step does not apply, and is no failure.
bool may_have_calendar(app::AppState& state) { return calendar_account(state).has_value(); }

void fill(db::InviteRow& row, const Invite& inv) {
  row.uid = inv.uid;
  row.method = inv.status == "CANCELLED" ? "CANCEL" : inv.method;
  row.summary = inv.summary;
  row.location = inv.location;
  row.organizer = inv.organizer_name.empty() ? inv.organizer : inv.organizer_name + " <" + inv.organizer + ">";
  row.start_ms = When::to_ms(inv.start);
  row.end_ms = When::to_ms(inv.end);
  row.all_day = inv.start.all_day();
  row.recurrence_id = inv.occurrence_key();
}

}  // namespace

bool own_instance(db::Db& store, const Invite& invite, const std::string& message_id, const json& event) {
  if (!is_instance(event)) return false;
  auto series = imported_series(store, invite, message_id);
  return series && event["recurringEventId"].get<std::string>() == series->gcal_id;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string first_chars(const std::string& text, size_t n) {
  size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    ++count;
  }
  return text.substr(0, std::min(i, text.size()));
}

void put_in_calendar(app::AppState& state, db::InviteRow& row, const Invite& invite) {
  auto fail = [&](const std::string& message) { row.error = first_chars(message, 300); };
  int64_t minutes = cal_prefs(state).reminder_minutes;
  auto cal = calendar_for(state);
  if (!cal) return fail(cal.error());
  auto mine = app::my_emails(state);
  auto found = find_event(*cal, invite, row.imported ? row.gcal_id : "");
  if (!found) return fail(found.error());
  std::string found_id;
  if (*found && (**found).contains("id") && (**found)["id"].is_string()) found_id = (**found)["id"].get<std::string>();
  if (*found && is_instance(**found)) {
    // One occurrence of a series in the calendar: that instance is moved and
    // retitled as the organizer sent it, never replaced by a copy. An
    // instance of a series this program imported is its own copy too.
    row.gcal_id = found_id;
    row.imported = own_instance(*state.db(), invite, row.message_id, **found);
    if (auto moved = update_instance(*cal, found_id, invite, minutes); !moved) return fail(moved.error());
    row.error.clear();
    return;
  }
  if (!*found || (row.imported && found_id == row.gcal_id)) {
    // The program's own copy is brought up to date under the UID it has,
    // which is the bare one when it was imported before the key was added.
    Invite target = invite;
    if (*found && (**found).value("iCalUID", "") != calendar_uid(invite)) target.own_key.clear();
    auto id = import(*cal, target, mine, minutes);
    if (!id) return fail(id.error());
    row.gcal_id = *id;
    row.imported = true;
    row.error.clear();
    return;
  }
  row.gcal_id = found_id;
  row.imported = false;
  (void)set_reminders(*cal, row.gcal_id, minutes);
  row.error.clear();
}

Result<Loaded> load_invite(app::AppState& state, const std::string& message_id, bool automatic, const NowMs& now) {
  db::DbPtr store = state.db();
  if (auto stored = store->invite(message_id)) {
    auto inv = read_invite(stored->ics, message_id);
    return Loaded{std::move(*stored), std::move(inv)};
  }
  TB_ASSIGN(auto message, store->get(message_id));
  if (!message) return err("Laiškas nerastas");
  const db::Attachment* part = nullptr;
  for (const auto& a : message->attachments)
    if (mime::is_invite(a)) {
      part = &a;
      break;
    }
  if (!part) return err("Laiške nėra kvietimo");
  TB_ASSIGN(auto bytes, mail::fetch_attachment(state, message_id, part->attachment_id));

  db::InviteRow row;
  row.message_id = message_id;
  row.internal_date = message->internal_date;
  row.ics = mime::decode_text(unfold_lines(bytes), "utf-8");
  auto inv = read_invite(row.ics, message_id);
  if (!inv) {
    row.error = "Nepavyko perskaityti kvietimo";
    TB_TRY(store->save_invite(row));
    return Loaded{std::move(row), std::nullopt};
  }
  fill(row, *inv);

  // Only the rows of the UID from the same organizer are this meeting's: a
  // stranger who knows the UID neither cancels nor supersedes them, and
  // their invitation is stored as an unrelated one. One occurrence of a
  // series is a meeting of its own; cancelling the series cancels them all.
  const Version mine = version_of(*inv, row.internal_date);
  if (row.method == "CANCEL") {
    std::vector<db::InviteRow> older, newer_live;
    std::optional<db::InviteRow> previous;
    for (auto& r : rows_of_uid(*store, *inv, message_id, row.recurrence_id.empty())) {
      const Version v = version_of(r);
      if (!v.not_newer_than(mine)) {
        if (r.method != "CANCEL" && r.status != "cancelled" && r.recurrence_id == row.recurrence_id)
          newer_live.push_back(r);
        continue;  // what the organizer sent after this cancellation stands
      }
      if (r.method != "CANCEL" && r.status != "cancelled" && r.recurrence_id == row.recurrence_id &&
          (!previous || version_of(*previous) < v))
        previous = r;
      older.push_back(std::move(r));
    }
    TB_TRY(store->set_invite_status(ids_of(older), "cancelled"));
    if (!newer_live.empty()) {
      row.status = "superseded";  // a stale cancellation of a meeting sent again since
    } else {
      row.status = "cancelled";
      if (previous && previous->imported && !previous->gcal_id.empty()) {
        if (auto cal = calendar_for(state)) (void)cancel(*cal, previous->gcal_id);
      } else if (inv->recurrence_id) {
        cancel_own_occurrence(state, *store, *inv, message_id);
      }
    }
  } else if (row.method == "REQUEST" || row.method == "PUBLISH" || row.method == "ADD") {
    const std::vector<db::InviteRow> meeting = rows_of_uid(*store, *inv, message_id, false);
    bool cancelled_since = false;
    std::optional<db::InviteRow> previous;
    for (const auto& r : meeting) {
      const Version v = version_of(r);
      if (r.method == "CANCEL" && r.status == "cancelled" && mine.not_newer_than(v)) cancelled_since = true;
      if (r.method != "CANCEL" && r.status != "cancelled" && (!previous || version_of(*previous) < v)) previous = r;
    }
    if (cancelled_since) {
      row.status = "cancelled";  // a cancelled meeting stays cancelled against anything older
    } else if (previous && mine < version_of(*previous)) {
      row.status = "superseded";  // an older version arriving late changes nothing
    } else {
      row.status = own_status(*inv, app::my_emails(state));
      if (previous) {
        if (previous->start_ms == row.start_ms && previous->end_ms == row.end_ms && previous->status != "superseded") {
          row.status = previous->status;
          row.reminded = previous->reminded;
        }
        row.gcal_id = previous->gcal_id;
        row.imported = previous->imported;
      }
      TB_TRY(store->set_invite_status(ids_of(meeting), "superseded"));
      bool known = store->have_written_to(inv->organizer) || store->have_written_to(sender_address(message->from_addr));
      if (automatic && cal_prefs(state).calendar_auto && now() < row.end_ms && row.status != "declined" &&
          !series_declined(*store, *inv, message_id) && (!row.gcal_id.empty() || known) && may_have_calendar(state))
        put_in_calendar(state, row, *inv);
    }
  }
  TB_TRY(store->save_invite(row));
  return Loaded{std::move(row), std::move(inv)};
}

app::Json invite_view(app::AppState& state, const db::InviteRow& row, const std::optional<Invite>& invite) {
  app::Json v = row;
  std::string kind;
  if (contains(row.error, kPermissionMarker) || contains(row.error, "Neprisijungta") ||
      contains(row.error, "prisijunk iš naujo"))
    kind = "permission";
  else if (contains(row.error, kApiMarker))
    kind = "api";
  std::string shown = util::text::replace_all(row.error, kPermissionMarker, "");
  shown = util::text::replace_all(shown, kApiMarker, "");
  v["error"] = std::string(util::text::trim(shown));
  app::Json attendees = app::Json::array();
  if (invite)
    for (const auto& a : invite->attendees) attendees.push_back(a.name.empty() ? a.email : a.name);
  v["description"] = invite ? first_chars(invite->description, 2000) : "";
  v["attendees"] = attendees;
  v["recurring"] = invite && !invite->recurrence.empty();
  auto account = calendar_account(state);
  v["calendar_email"] = account ? account->email : "";
  v["error_kind"] = kind;
  return v;
}

}  // namespace calendar
