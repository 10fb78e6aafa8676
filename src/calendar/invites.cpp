#include "calendar/invites.h"

#include <chrono>

#include "app/app_state.h"
#include "calendar/account.h"
#include "calendar/gcal.h"
#include "calendar/prop.h"
#include "gmail/charset.h"
#include "gmail/invites.h"
#include "gmail/mime.h"
#include "gmail/text.h"
#include "mail/attachments.h"

namespace calendar {

namespace {

// The address of "Name <address>" or of a bare address, lower-cased.
std::string address_of(std::string_view entry) {
  size_t lt = entry.rfind('<');
  std::string_view a = lt == std::string_view::npos ? entry : entry.substr(lt + 1);
  while (!a.empty() && a.back() == '>') a.remove_suffix(1);
  return lower(trim(a));
}

std::string sender_address(const std::string& from) {
  auto entries = gmail::split_addresses(from);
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
// sent it: knowing a UID must not let anyone else cancel or rewrite it.
bool same_organizer(const db::InviteRow& earlier, const Invite& inv) {
  return gmail::text::iequals_ascii(address_of(earlier.organizer), inv.organizer);
}

// The other rows of the invitation's meeting, the newest message first.
std::vector<db::InviteRow> same_meeting(db::Db& store, const Invite& inv, const std::string& message_id) {
  std::vector<db::InviteRow> out;
  for (auto& r : store.invites_for_uid(inv.uid))
    if (r.message_id != message_id && same_organizer(r, inv)) out.push_back(std::move(r));
  return out;
}

void fill(db::InviteRow& row, const Invite& inv) {
  row.uid = inv.uid;
  row.method = inv.status == "CANCELLED" ? "CANCEL" : inv.method;
  row.summary = inv.summary;
  row.location = inv.location;
  row.organizer = inv.organizer_name.empty() ? inv.organizer : inv.organizer_name + " <" + inv.organizer + ">";
  row.start_ms = When::to_ms(inv.start);
  row.end_ms = When::to_ms(inv.end);
  row.all_day = inv.start.all_day();
}

}  // namespace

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

CalPrefs cal_prefs(app::AppState& state) {
  CalPrefs p;
  auto prefs = nlohmann::json::parse(state.main_db()->get_setting("prefs").value_or(""), nullptr, false);
  if (!prefs.is_object()) return p;
  if (auto it = prefs.find("calendarAuto"); it != prefs.end() && it->is_boolean()) p.calendar_auto = it->get<bool>();
  if (auto it = prefs.find("reminderMinutes"); it != prefs.end() && (it->is_number_integer()))
    p.reminder_minutes = it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX) ? 15 : it->get<int64_t>();
  return p;
}

void put_in_calendar(app::AppState& state, db::InviteRow& row, const Invite& invite) {
  auto fail = [&](const std::string& message) { row.error = first_chars(message, 300); };
  int64_t minutes = cal_prefs(state).reminder_minutes;
  auto cal = calendar_for(state);
  if (!cal) return fail(cal.error());
  auto mine = app::my_emails(state);
  auto found = find(*cal, invite.uid);
  if (!found) return fail(found.error());
  std::string found_id;
  if (*found && (**found).contains("id") && (**found)["id"].is_string()) found_id = (**found)["id"].get<std::string>();
  if (!*found || (row.imported && found_id == row.gcal_id)) {
    auto id = import(*cal, invite, mine, minutes);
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
    auto inv = parse(stored->ics);
    return Loaded{std::move(*stored), std::move(inv)};
  }
  TB_ASSIGN(auto message, store->get(message_id));
  if (!message) return err("Laiškas nerastas");
  const db::Attachment* part = nullptr;
  for (const auto& a : message->attachments)
    if (gmail::is_invite(a)) {
      part = &a;
      break;
    }
  if (!part) return err("Laiške nėra kvietimo");
  TB_ASSIGN(auto bytes, mail::fetch_attachment(state, message_id, part->attachment_id));

  db::InviteRow row;
  row.message_id = message_id;
  row.internal_date = message->internal_date;
  row.ics = gmail::decode_text(bytes, "utf-8");
  auto inv = parse(row.ics);
  if (!inv) {
    row.error = "Nepavyko perskaityti kvietimo";
    TB_TRY(store->save_invite(row));
    return Loaded{std::move(row), std::nullopt};
  }
  fill(row, *inv);

  // Only the rows of the UID from the same organizer are this meeting's: a
  // stranger who knows the UID neither cancels nor supersedes them, and
  // their invitation is stored as an unrelated one.
  const std::vector<db::InviteRow> meeting = same_meeting(*store, *inv, message_id);
  std::optional<db::InviteRow> previous;
  for (const auto& r : meeting)
    if (r.method != "CANCEL") {
      previous = r;
      break;
    }
  auto mark = [&](const char* status) {
    std::vector<std::string> ids;
    for (const auto& r : meeting) ids.push_back(r.message_id);
    return store->set_invite_status(ids, status);
  };

  if (row.method == "CANCEL") {
    row.status = "cancelled";
    TB_TRY(mark("cancelled"));
    if (previous && previous->imported && !previous->gcal_id.empty())
      if (auto cal = calendar_for(state)) (void)cancel(*cal, previous->gcal_id);
  } else if (row.method == "REQUEST" || row.method == "PUBLISH" || row.method == "ADD") {
    row.status = own_status(*inv, app::my_emails(state));
    if (previous) {
      if (previous->start_ms == row.start_ms && previous->end_ms == row.end_ms && previous->status != "superseded" &&
          previous->status != "cancelled") {
        row.status = previous->status;
        row.reminded = previous->reminded;
      }
      row.gcal_id = previous->gcal_id;
      row.imported = previous->imported;
      if (previous->internal_date <= row.internal_date) TB_TRY(mark("superseded"));
    }
    bool known = store->have_written_to(inv->organizer) || store->have_written_to(sender_address(message->from_addr));
    if (automatic && cal_prefs(state).calendar_auto && now() < row.end_ms && row.status != "declined" &&
        (!row.gcal_id.empty() || known))
      put_in_calendar(state, row, *inv);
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
  std::string shown = gmail::text::replace_all(row.error, kPermissionMarker, "");
  shown = gmail::text::replace_all(shown, kApiMarker, "");
  v["error"] = trim(shown);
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
