/*
 * Gathers records from any thread in one mutex-guarded vector until a flush takes them all.
 */
#include "db/usage_buffer.h"

#include <mutex>
#include <vector>

namespace db {
namespace {
std::mutex g_mu;
std::vector<UsageRec> g_buffer;
}  // namespace

void record_usage(UsageRec rec) {
  std::lock_guard lk(g_mu);
  g_buffer.push_back(std::move(rec));
}

std::vector<UsageRec> drain_usage() {
  std::vector<UsageRec> taken;
  std::lock_guard lk(g_mu);
  // The swap keeps the lock short: flush_usage writes to the store after its release.
  taken.swap(g_buffer);
  return taken;
}

void flush_usage(db::Db& store) {
  for (const auto& rec : drain_usage()) (void)store.add_usage(rec);
}

}  // namespace db
