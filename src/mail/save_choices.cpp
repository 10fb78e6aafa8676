/*
 * Paths answered by a save dialog wait in one process-wide list, in normalized form and guarded by
 * a mutex, until a save takes them out again.
 */
#include "mail/save_choices.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace mail {

namespace {
std::mutex mu;
std::vector<std::filesystem::path>& chosen() {
  static std::vector<std::filesystem::path> paths;
  return paths;
}
std::filesystem::path normal(const std::filesystem::path& p) { return p.lexically_normal(); }
}  // namespace

void note_save_choice(const std::filesystem::path& path) {
  std::lock_guard lk(mu);
  chosen().push_back(normal(path));
}

void note_dialog_answer(std::string_view kind, const nlohmann::ordered_json& answer) {
  if (kind == "save" && answer.is_string()) note_save_choice(answer.get<std::string>());
}

// One call erases one entry, so a path noted twice can be taken twice. Both sides are normalized:
// /a/../b matches a noted /b.
bool take_save_choice(const std::filesystem::path& path) {
  if (!path.is_absolute()) return false;
  std::lock_guard lk(mu);
  auto& list = chosen();
  auto it = std::find(list.begin(), list.end(), normal(path));
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace mail
