/*
 * Fixes the set of commands and holds the handlers registered for them. A name is turned into its
 * position in one constant array, and the same position selects the handler slot, so metadata and
 * handlers stay in step. Modules fill a table through add, install_commands publishes it once
 * through an atomic pointer, and from then on commands() hands out that same table. The text
 * helpers build the messages for unknown names and unusable arguments.
 */
#include "app/commands.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "util/fmt.h"

namespace app {
namespace {

constexpr Runs S = Runs::sync;
constexpr Runs T = Runs::task;
constexpr bool kState = true;
constexpr bool kNoState = false;

// A row's position is its slot in the handler array of a CommandTable and its place in names().
// The size comes from kCommandCount: an extra row fails to compile, while a missing one would
// leave a last row with an empty name, so change both together.
constexpr std::array<CommandInfo, kCommandCount> kCommands{{
    {"get_settings", S, kState},
    {"save_settings", S, kState},
    {"list_contacts", T, kState},
    {"get_autostart", S, kNoState},
    {"ai_models", T, kState},
    {"set_autostart", S, kNoState},
    {"calendar_status", T, kState},
    {"storage_info", T, kState},
    {"ask_mail", T, kState},
    {"invite_for", T, kState},
    {"add_invite_to_calendar", T, kState},
    {"respond_invite", T, kState},
    {"calendar_login", T, kState},
    {"login", T, kState},
    {"logout", T, kState},
    {"list_accounts", S, kState},
    {"switch_account", S, kState},
    {"add_gmail_account", T, kState},
    {"add_imap_account", T, kState},
    {"guess_imap", S, kNoState},
    {"remove_account", T, kState},
    {"store_problems", S, kState},
    {"rebuild_store", T, kState},
    {"sync", T, kState},
    {"list_messages", S, kState},
    {"fill_folder", T, kState},
    {"counts", S, kState},
    {"labels", T, kState},
    {"open_thread", T, kState},
    {"thread_action", T, kState},
    {"open_attachment", T, kState},
    {"save_attachment", T, kState},
    {"attachment_data", T, kState},
    {"open_link", S, kNoState},
    {"draft_id", T, kState},
    {"send_email", T, kState},
    {"save_draft", T, kState},
    {"delete_draft", T, kState},
    {"discard_draft", T, kState},
    {"discard_thread_drafts", T, kState},
    {"search_remote", T, kState},
    {"snooze_thread", T, kState},
    {"schedule_send", T, kState},
    {"list_scheduled", S, kState},
    {"cancel_scheduled", T, kState},
    {"resend_scheduled", T, kState},
    {"summarize_messages", T, kState},
    {"summarize_thread", T, kState},
    {"draft_reply", T, kState},
    {"compose_draft", T, kState},
    {"check_grammar", T, kState},
    {"import_gmail_signature", T, kState},
    {"inline_signature_images", T, kNoState},
    {"list_projects", S, kState},
    {"suggest_projects", T, kState},
    {"save_projects", S, kState},
    {"assign_projects", T, kState},
    {"set_thread_project", S, kState},
    {"thread_project", S, kState},
    {"categorize_inbox", T, kState},
    {"daily_digest", T, kState},
    {"learn_style", T, kState},
    {"test_ai", T, kState},
    {"get_prefs", S, kState},
    {"save_prefs", S, kState},
    {"ai_usage", S, kState},
    {"clear_cache", S, kState},
    {"data_dir", S, kNoState},
    {"check_update", T, kState},
    {"run_update", T, kState},
    {"open_update_log", S, kNoState},
}};

// Gives -1 for an unknown name, which callers must test before the cast to size_t.
std::ptrdiff_t index_of(std::string_view name) {
  for (std::size_t i = 0; i < kCommands.size(); ++i)
    if (kCommands[i].name == name) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

}  // namespace

std::span<const CommandInfo> command_list() { return kCommands; }

const CommandInfo* find_command(std::string_view name) {
  auto i = index_of(name);
  return i < 0 ? nullptr : &kCommands[static_cast<std::size_t>(i)];
}

std::string not_found_text(std::string_view name) { return util::fmt("Command {} not found", name); }

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  return util::fmt("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
  return util::fmt("command {} missing required key {}", command, key);
}

// The pointer leads into args_, so it lives no longer than this Args. A key holding null still
// gives a pointer: req passes that null to its reader, while opt treats it as absent. Arguments
// that are not an object act as if the key were missing.
const Json* Args::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(std::string(key));
  return it == args_.end() ? nullptr : &*it;
}

void CommandTable::add(std::string_view name, Handler handler) {
  auto i = index_of(name);
  // The negative index is tested first, since it must not reach handlers_. An empty handler is
  // refused because find treats an empty slot as unregistered.
  if (i < 0 || handlers_[static_cast<std::size_t>(i)] || !handler) {
    std::fprintf(stderr, "command table: cannot register `%.*s` (%s)\n", static_cast<int>(name.size()),
                 name.data(), i < 0 ? "no such command" : handler ? "registered twice" : "empty handler");
    std::abort();
  }
  handlers_[static_cast<std::size_t>(i)] = std::move(handler);
}

// Unlike find_command, this also gives nullptr for a listed command whose slot is empty, and
// dispatch then returns false.
const Handler* CommandTable::find(std::string_view name) const {
  auto i = index_of(name);
  if (i < 0) return nullptr;
  const auto& h = handlers_[static_cast<std::size_t>(i)];
  return h ? &h : nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < kCommands.size(); ++i)
    if (handlers_[i]) out.emplace_back(kCommands[i].name);
  return out;
}

namespace {
std::atomic<const CommandTable*> installed{nullptr};
}  // namespace

void install_commands(CommandTable table) {
  // Once for the program's life: the dispatcher may be reading the table on
  // another thread, so a second table is dropped rather than swapped in.
  auto* fresh = new CommandTable(std::move(table));
  const CommandTable* none = nullptr;
  // The exchange succeeds only while the pointer is null. The installed table is not freed, which
  // keeps the handler pointers that dispatch captures for queued work valid.
  if (!installed.compare_exchange_strong(none, fresh)) delete fresh;
}

const CommandTable& commands() {
  static const CommandTable empty;
  const CommandTable* t = installed.load();
  return t ? *t : empty;
}

}  // namespace app
