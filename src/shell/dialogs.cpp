/*
 * Answers the page's requests for files, folders, a save path or the clipboard's picture, handing
 * the result as JSON to a callback. run_dialog chooses the route by kind: the clipboard, an
 * installed hook, or a native GTK chooser. The hook answers before run_dialog returns; a chooser
 * answers later, through on_response. For these the callback waits in a heap object that the
 * response handler takes over and frees. A null answer means that nothing was chosen.
 */
#include "shell/dialogs.h"

#include <gtk/gtk.h>

#include <memory>

#include "mail/save_choices.h"
#include "platform/data_dir.h"

namespace shell {
namespace {

using json = nlohmann::ordered_json;

DialogHook& hook() {
  static DialogHook h;
  return h;
}

bool flag(const json& options, const char* key) {
  auto it = options.find(key);
  // A missing key or a value of another type, such as the string "true", counts as false.
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

std::string text(const json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Carries a request from run_dialog to on_response, which owns it from then on, together with the
// one reference to the dialog.
struct Pending {
  GtkFileChooserNative* dialog;
  bool multiple;
  bool images;
  DialogDone done;
};

// Pictures larger than this are not read into the page.
constexpr gsize kMaxImageBytes = 25u * 1024 * 1024;

std::string data_url(const std::string& type, const guchar* bytes, gsize size) {
  // Base64 makes four characters of every three bytes, so a picture of 25 MiB becomes about 33 MiB
  // of text.
  gchar* b64 = g_base64_encode(bytes, size);
  std::string out = "data:" + type + ";base64," + b64;
  g_free(b64);
  return out;
}

// A chosen picture as the page inserts it: its name, type and bytes as a data
// URL; one that cannot be read comes with no data, and the page says so.
json image_entry(const std::string& path) {
  gchar* base = g_path_get_basename(path.c_str());
  json entry = {{"name", base}, {"type", ""}, {"data_url", ""}};
  g_free(base);
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &bytes, &size, nullptr)) return entry;
  // The guess uses both the name and the bytes, so a picture without a file extension can still be
  // recognised.
  gchar* guessed = g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(bytes), size, nullptr);
  gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
  std::string type = mime ? mime : "";
  g_free(mime);
  g_free(guessed);
  // Exactly 25 MiB still passes. A file that is too large or no picture keeps the empty type and
  // data, just like one that could not be read.
  if (type.starts_with("image/") && size <= kMaxImageBytes) {
    entry["type"] = type;
    entry["data_url"] = data_url(type, reinterpret_cast<const guchar*>(bytes), size);
  }
  g_free(bytes);
  return entry;
}

// The clipboard's picture as PNG, or null when it holds none.
void read_clipboard_image(DialogDone done) {
  // The request returns before the clipboard answers, so the callback must outlive this function;
  // the handler's unique_ptr frees it.
  auto* pending = new DialogDone(std::move(done));
  gtk_clipboard_request_image(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
        std::unique_ptr<DialogDone> finish(static_cast<DialogDone*>(data));
        json answer = nullptr;
        gchar* png = nullptr;
        gsize size = 0;
        // An empty clipboard and a failed PNG encoding both leave the answer null.
        if (pixbuf && gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr)) {
          answer = {{"name", "image.png"}, {"type", "image/png"},
                    {"data_url", data_url("image/png", reinterpret_cast<const guchar*>(png), size)}};
          g_free(png);
        }
        (*finish)(std::move(answer));
      },
      pending);
}

// Empty when the file has no local path, as with some remote places. The GFile remains the
// caller's to release.
std::string take_path(GFile* file) {
  std::string out;
  if (char* p = g_file_get_path(file)) {
    out = p;
    g_free(p);
  }
  return out;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  json answer = nullptr;
  // Cancelling or closing the dialog skips this and answers null.
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (p->multiple) {
      answer = json::array();
      GSList* files = gtk_file_chooser_get_files(chooser);
      for (GSList* f = files; f; f = f->next) {
        std::string path = take_path(G_FILE(f->data));
        // Files without a local path are left out, so the answer may hold fewer entries than were
        // picked.
        if (!path.empty()) answer.push_back(p->images ? image_entry(path) : json(path));
      }
      g_slist_free_full(files, g_object_unref);
      // An array that reaches the page therefore has at least one entry.
      if (answer.empty()) answer = nullptr;
    } else if (GFile* file = gtk_file_chooser_get_file(chooser)) {
      std::string path = take_path(file);
      g_object_unref(file);
      if (!path.empty()) answer = path;
    }
  }
  // The chooser has been read by now, so our reference can go; the running signal holds its own
  // until this handler returns.
  g_object_unref(p->dialog);
  p->done(std::move(answer));
}

}  // namespace

void set_dialog_hook(DialogHook h) { hook() = std::move(h); }

void run_dialog(GtkWindow* parent, const std::string& kind, const json& options, DialogDone done) {
  // Wrapped before the routes part, so a hook's answer is noted as well. Noting comes before
  // done(), so the path is already known if the page saves at once.
  if (kind == "save") {
    // Only a path the user answered here may be written by save_attachment.
    done = [done = std::move(done)](json answer) {
      mail::note_dialog_answer("save", answer);
      done(std::move(answer));
    };
  }
  // The clipboard is read for real, in tests too: nobody answers it.
  if (kind == "clipboard_image") {
    read_clipboard_image(std::move(done));
    return;
  }
  if (hook()) {
    // Runs the callback at once, so callers must not count on run_dialog returning first.
    done(hook()(kind, options));
    return;
  }
  GtkFileChooserNative* dialog = nullptr;
  bool multiple = false;
  const bool images = kind == "images";
  if (images) {
    dialog = gtk_file_chooser_native_new("Įterpti paveikslėlį", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "Įterpti",
                                         "Atšaukti");
    // Pictures may always be picked several at a time, whatever the options say, so the answer is
    // an array even for one.
    multiple = true;
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Paveikslėliai");
    gtk_file_filter_add_mime_type(filter, "image/*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  } else if (kind == "save") {
    dialog = gtk_file_chooser_native_new("Išsaugoti", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "Išsaugoti",
                                         "Atšaukti");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    std::string def = text(options, "defaultPath");
    if (!def.empty()) {
      // A bare file name suggests the name; a path also picks its folder.
      if (def.find('/') != std::string::npos) {
        // "/tmp/a.pdf" opens the folder "/tmp" with the name "a.pdf" filled in.
        gchar* dir = g_path_get_dirname(def.c_str());
        gchar* base = g_path_get_basename(def.c_str());
        gtk_file_chooser_set_current_folder(chooser, dir);
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(dir);
        g_free(base);
      } else {
        gtk_file_chooser_set_current_name(chooser, def.c_str());
      }
    }
    // Also true when no default was given: the name stays blank but the folder is still set.
    if (def.find('/') == std::string::npos) {
      const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      // GLib gives null when no download folder is configured, and a null pointer must not become
      // a string, so "" stands for it.
      std::string folder = platform::save_folder(downloads ? downloads : "", g_get_home_dir());
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    }
  } else {
    // Every kind not handled above ends here as a plain open dialog.
    bool directory = flag(options, "directory");
    multiple = flag(options, "multiple");
    dialog = gtk_file_chooser_native_new(
        "Atidaryti", parent, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "Atidaryti", "Atšaukti");
    // The same flag, kept in Pending, decides whether on_response gives an array or a single path.
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // GTK does not keep a native dialog alive by itself, so the reference from its creation stays
  // here until the response.
  auto* pending = new Pending{dialog, multiple, images, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace shell
