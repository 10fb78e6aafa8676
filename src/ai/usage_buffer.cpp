/*
 * Collects usage records in memory under a mutex; a flush swaps the batch out first, so recording
 * does not wait for store writes.
 */
#include "ai/usage_buffer.h"

#include <mutex>
#include <vector>

namespace ai {
namespace {
std::mutex g_mu;
std::vector<UsageRec> g_buffer;
}  // namespace

void record_usage(UsageRec rec) {
  std::lock_guard lk(g_mu);
  g_buffer.push_back(std::move(rec));
}

void flush_usage(db::Db& store) {
  std::vector<UsageRec> taken;
  {
    std::lock_guard lk(g_mu);
    taken.swap(g_buffer);
  }
  for (const auto& rec : taken) (void)store.add_usage(rec);
}

}  // namespace ai
