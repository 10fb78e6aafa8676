#pragma once
// The paths the user picked in the save dialog. The page passes a path to
// `save_attachment`; only a path that a save dialog has just answered may
// be written, so that a page cannot write anywhere else.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

namespace mail {

// Called with the path a save dialog answered.
void note_save_choice(const std::filesystem::path& path);
// Called with every dialog's answer ("open" or "save"): a save dialog's
// path is noted, anything else is not.
void note_dialog_answer(std::string_view kind, const nlohmann::ordered_json& answer);
// True once for a noted path: the choice is used up by one save.
bool take_save_choice(const std::filesystem::path& path);

}  // namespace mail
