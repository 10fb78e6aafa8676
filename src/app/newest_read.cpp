/*
 * Numbers each folder's first-page reads under one mutex, so that a queued search read can tell
 * from its ticket whether a newer read has been asked.
 */
#include "app/newest_read.h"

#include <map>
#include <mutex>

namespace app {
namespace {

std::mutex g_mu;
std::map<std::string, uint64_t, std::less<>> g_newest;  // folder → generation of its newest first-page read

}  // namespace

std::optional<ReadTicket> ask_read(const std::string& name, const nlohmann::ordered_json& args) {
  if (name != "list_messages" || !args.is_object()) return std::nullopt;
  auto folder = args.find("folder");
  auto search = args.find("search");
  auto before = args.find("before");
  if (folder == args.end() || !folder->is_string() || search == args.end() || !search->is_string())
    return std::nullopt;
  if (before != args.end() && !before->is_null()) return std::nullopt;
  ReadTicket t{folder->get<std::string>(), 0, !search->get_ref<const std::string&>().empty()};
  std::lock_guard lock(g_mu);
  // A folder not seen before starts at 0, so its first ticket gets 1. Plain first-page reads count
  // too: one asked after search ticket 1 gets 2 and supersedes it.
  t.generation = ++g_newest[t.folder];
  return t;
}

bool superseded(const ReadTicket& ticket) {
  if (!ticket.droppable) return false;
  std::lock_guard lock(g_mu);
  auto it = g_newest.find(ticket.folder);
  return it != g_newest.end() && it->second != ticket.generation;
}

}  // namespace app
