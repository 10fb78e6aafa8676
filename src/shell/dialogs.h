#pragma once
// The page's open and save dialogs (GtkFileChooserNative), and the clipboard's picture.
//   open {multiple, directory} -> [paths] (multiple), a path, or null
//   save {defaultPath}         -> a path, or null
//   images {}                  -> [{name, type, data_url}] of the chosen pictures, or null
//   clipboard_image {}         -> {name, type, data_url} of the clipboard's picture (PNG), or null
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace shell {

using DialogDone = std::function<void(nlohmann::ordered_json answer)>;

// Shows the dialog over `parent` and answers once the user has chosen.
// Runs on the main thread.
void run_dialog(GtkWindow* parent, const std::string& kind, const nlohmann::ordered_json& options,
                DialogDone done);

// Tests answer dialogs through this hook instead of a person: when set, it
// gets every dialog request and answers it; the dialog is not shown. The
// clipboard's picture is read for real all the same.
using DialogHook = std::function<nlohmann::ordered_json(const std::string& kind,
                                                        const nlohmann::ordered_json& options)>;
void set_dialog_hook(DialogHook hook);

}  // namespace shell
