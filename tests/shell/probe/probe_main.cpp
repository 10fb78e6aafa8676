// The desktop program with a control pipe, for the Xvfb tests: the same
// shell as `tarnbell`, plus one JSON command per line on stdin and one JSON
// answer per line on stdout. Never installed.
//   {"cmd":"state"}                    window visibility, size, page URI, icon sizes
//   {"cmd":"resize","w":W,"h":H}       asks the window for a size
//   {"cmd":"close"}                    a close request, as from the title bar
//   {"cmd":"js","code":"..."}          runs an async function body in the page
//   {"cmd":"wait-load"}                answers once the page has loaded
//   {"cmd":"dialog-answer","answer":X} answers the next dialog with X
//   {"cmd":"emit","event":E,"payload":P} emits an event from another thread
//   {"cmd":"notify","title":T,"body":B[,"account_id":A,"thread_id":I]} shows a notification from another thread
//   {"cmd":"clipboard-image","w":W,"h":H} puts a W×H picture on the clipboard
//   {"cmd":"quit"}
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include <thread>

#include "platform/events.h"
#include "platform/notifier.h"
#include "shell/dialogs.h"
#include "shell/shell.h"

namespace {

using json = nlohmann::ordered_json;

GtkWindow* g_window = nullptr;
WebKitWebView* g_view = nullptr;
GDataInputStream* g_in = nullptr;
bool g_loaded = false;
std::deque<json> g_waiting_load;
std::deque<json> g_dialog_answers;

void answer(const json& id, json body) {
  body["id"] = id;
  std::string line = body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

json window_state() {
  int w = 0, h = 0;
  gtk_window_get_size(g_window, &w, &h);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(g_window));
  const char* uri = g_view ? webkit_web_view_get_uri(g_view) : nullptr;
  json icons = json::array();
  GList* list = gtk_window_get_icon_list(g_window);
  for (GList* l = list; l; l = l->next) icons.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(l->data)));
  g_list_free(list);
  return json{{"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(g_window)))},
              {"mapped", static_cast<bool>(gtk_widget_get_mapped(GTK_WIDGET(g_window)))},
              {"iconified", gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0},
              {"width", w},
              {"height", h},
              {"uri", uri ? uri : ""},
              {"icon_sizes", icons}};
}

// Answers with the window's state once `done` holds, looked at every 10 ms;
// after 10 s it answers all the same (the test then sees what went wrong).
void answer_when(const json& id, std::function<bool()> done) {
  struct Wait {
    json id;
    std::function<bool()> done;
    gint64 until;
  };
  auto* w = new Wait{id, std::move(done), g_get_monotonic_time() + 10 * G_USEC_PER_SEC};
  g_timeout_add(10, [](gpointer data) -> gboolean {
    auto* w = static_cast<Wait*>(data);
    if (!w->done() && g_get_monotonic_time() < w->until) return G_SOURCE_CONTINUE;
    answer(w->id, {{"ok", window_state()}});
    delete w;
    return G_SOURCE_REMOVE;
  }, w);
}

void on_js_done(GObject* source, GAsyncResult* result, gpointer data) {
  json* id = static_cast<json*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    answer(*id, {{"err", error ? error->message : "failed"}});
    if (error) g_error_free(error);
  } else {
    json out = nullptr;
    if (!jsc_value_is_undefined(value)) {
      char* text = jsc_value_to_json(value, 0);
      if (text) out = json::parse(text, nullptr, false);
      g_free(text);
    }
    answer(*id, {{"ok", out}});
    g_object_unref(value);
  }
  delete id;
}

void handle(const json& msg) {
  json id = msg.value("id", json());
  std::string cmd = msg.value("cmd", "");
  if (cmd == "state") {
    answer(id, {{"ok", window_state()}});
  } else if (cmd == "resize") {
    int w = 0, h = 0;
    gtk_window_get_size(g_window, &w, &h);
    gtk_window_resize(g_window, msg.value("w", 0), msg.value("h", 0));
    // Answered once the window has taken another size (or refused to).
    answer_when(id, [w, h] {
      int now_w = 0, now_h = 0;
      gtk_window_get_size(g_window, &now_w, &now_h);
      return now_w != w || now_h != h;
    });
  } else if (cmd == "close") {
    gtk_window_close(g_window);
    answer_when(id, [] { return !gtk_widget_get_mapped(GTK_WIDGET(g_window)); });
  } else if (cmd == "js") {
    std::string code = msg.value("code", "");
    webkit_web_view_call_async_javascript_function(g_view, code.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_js_done, new json(id));
  } else if (cmd == "wait-load") {
    if (g_loaded) answer(id, {{"ok", true}});
    else g_waiting_load.push_back(id);
  } else if (cmd == "dialog-answer") {
    g_dialog_answers.push_back(msg.value("answer", json()));
    answer(id, {{"ok", true}});
  } else if (cmd == "emit") {
    std::thread([event = msg.value("event", ""), payload = msg.value("payload", json())] {
      platform::emit_event(event, payload);
    }).join();
    answer(id, {{"ok", true}});
  } else if (cmd == "notify") {
    std::thread([title = msg.value("title", ""), body = msg.value("body", ""),
                 target = platform::NoticeTarget{msg.value("account_id", ""), msg.value("thread_id", "")}] {
      platform::make_notifier()->notify_about(title, body, target);
    }).join();
    answer(id, {{"ok", true}});
  } else if (cmd == "clipboard-image") {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, msg.value("w", 1), msg.value("h", 1));
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
    g_object_unref(pixbuf);
    answer(id, {{"ok", true}});
  } else if (cmd == "quit") {
    answer(id, {{"ok", true}});
    g_application_quit(g_application_get_default());
  } else {
    answer(id, {{"err", "unknown command"}});
  }
}

void read_next();

void on_line(GObject* source, GAsyncResult* result, gpointer) {
  gsize len = 0;
  char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &len, nullptr);
  if (!line) {  // the test went away
    g_application_quit(g_application_get_default());
    return;
  }
  json msg = json::parse(line, nullptr, false);
  g_free(line);
  if (msg.is_object()) handle(msg);
  read_next();
}

void read_next() { g_data_input_stream_read_line_async(g_in, G_PRIORITY_DEFAULT, nullptr, on_line, nullptr); }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_loaded = true;
  while (!g_waiting_load.empty()) {
    answer(g_waiting_load.front(), {{"ok", true}});
    g_waiting_load.pop_front();
  }
}

}  // namespace

int main(int argc, char** argv) {
  shell::set_dialog_hook([](const std::string& kind, const json& options) {
    json out = nullptr;
    if (!g_dialog_answers.empty()) {
      out = g_dialog_answers.front();
      g_dialog_answers.pop_front();
    }
    answer(json(), {{"event", "dialog"}, {"kind", kind}, {"options", options}});
    return out;
  });
  shell::TestHooks hooks;
  hooks.on_ready = [](GtkWindow* window, WebKitWebView* view) {
    g_window = window;
    g_view = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_in = g_data_input_stream_new(g_unix_input_stream_new(0, FALSE));
    read_next();
    answer(json(), {{"event", "ready"}});
  };
  return shell::run(argc, argv, hooks);
}
