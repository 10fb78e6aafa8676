#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/color_scheme.h"
#include "shell/first_page.h"
#include "shell/icons.h"
#include "shell/shell.h"
#include "shell/webview.h"
#include "util/runtime.h"
#include "platform/events.h"
#include "platform/notifier.h"
#include "startup/commands.h"
#include "startup/setup.h"
#include "sync/jobs.h"
#include "web/context.h"

namespace shell {
namespace {

struct Shell {
  std::vector<std::string> args;
  TestHooks hooks;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool activated = false;
  int status = 0;
  std::shared_ptr<platform::DirLock> lock;  // the data folder's, for the program's life
};

// Closing the main window only hides it; the program keeps running.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);
  return TRUE;
}

GtkWindow* create_main_window(GtkApplication* app) {
  const auto& def = web::kMainWindow;
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window, std::string(def.title).c_str());
  gtk_window_set_default_size(window, def.width, def.height);
  gtk_window_set_resizable(window, TRUE);
  set_window_icons(window);
  GdkGeometry geometry{};
  geometry.min_width = def.min_width;
  geometry.min_height = def.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  return window;
}

void show_main_window(Shell& s) {
  if (!s.window) return;
  gtk_widget_show(GTK_WIDGET(s.window));
  gtk_window_deiconify(s.window);
  gtk_window_present(s.window);
}

// A start that cannot go on says why where a desktop user sees it (the
// launcher has no terminal), in the program's language; stderr keeps the
// line for logs and scripts. The dialog belongs to the application, whose
// own loop runs it: closing it quits, and so does a TERM or INT as at any
// other time (a nested dialog loop would outlive the quit).
void show_start_failure(GtkApplication* app, const std::string& why) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                             "Nepavyko paleisti programos Tarnbell");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", why.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Uždaryti", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(web::kProductName).c_str());
  set_window_icons(GTK_WINDOW(dialog));
  gtk_window_set_application(GTK_WINDOW(dialog), app);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer app) {
                     gtk_widget_destroy(GTK_WIDGET(d));
                     g_application_quit(G_APPLICATION(app));
                   }),
                   app);
  gtk_widget_show_all(dialog);
}

startup::ShellPort shell_port(bool& hidden) {
  startup::ShellPort port;
  port.hide_main_window = [&hidden] { hidden = true; };
  port.start_background = [](std::shared_ptr<app::AppState> state) {
    mailsync::start_background_loop(std::move(state));
  };
  return port;
}

void on_activate(GtkApplication* app, gpointer data) {
  Shell& s = *static_cast<Shell*>(data);
  if (s.activated) {
    // The program was started again while running: bring its window back.
    show_main_window(s);
    return;
  }
  s.activated = true;
  follow_color_scheme(g_application_get_dbus_connection(G_APPLICATION(app)));
  s.window = create_main_window(app);

  // The window stays unmapped until setup has decided whether it is shown,
  // so "--hidden" never flashes it.
  bool hidden = false;
  auto setup = startup::setup(s.args, shell_port(hidden));
  if (!setup) {
    std::fprintf(stderr, "%s\n", startup::failure_line(setup.error()).c_str());
    s.status = 1;
    gtk_widget_destroy(GTK_WIDGET(s.window));
    s.window = nullptr;
    show_start_failure(app, setup.error());
    return;
  }
  s.lock = setup->lock;
  const auto& dir = setup->data_dir;
  const std::filesystem::path storage = dir / "webview";
  auto first_page = read_first_page_ahead(storage / web::kStartViewFile, start_context(s.window));
  s.view = create_web_view(s.window, {storage, setup->cache_dir / "webview"});
  auto page = first_page_within(first_page, std::chrono::milliseconds(250));
  // A window started hidden gets no frame to show the copy in.
  load_main_page(s.view, page.json, hidden ? std::string() : std::move(page.document));
  // A click on one of the program's notifications brings its window back,
  // and the page opens the thread the notification told of.
  platform::set_notification_click([&s](const platform::NoticeTarget& target) {
    struct Click {
      Shell* shell;
      platform::NoticeTarget target;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Click*>(data);
          show_main_window(*c->shell);
          if (!c->target.thread_id.empty())
            platform::emit_event("open-thread", {{"account_id", c->target.account_id},
                                                 {"thread_id", c->target.thread_id}});
          return G_SOURCE_REMOVE;
        },
        new Click{&s, target}, [](gpointer data) { delete static_cast<Click*>(data); });
  });
  if (!hidden) show_main_window(s);
  if (s.hooks.on_ready) s.hooks.on_ready(s.window, s.view);
}

void on_shutdown(GtkApplication*, gpointer data) {
  Shell& s = *static_cast<Shell*>(data);
  platform::set_notification_click(nullptr);
  detach_web_view();
  if (s.window) gtk_widget_destroy(GTK_WIDGET(s.window));
  s.window = nullptr;
  s.view = nullptr;
}

void on_startup(GtkApplication* app, gpointer) {
  const char* quit_accels[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", quit_accels);
}

void on_quit(GSimpleAction*, GVariant*, gpointer app) { g_application_quit(G_APPLICATION(app)); }

gboolean on_signal(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run(int argc, char** argv, const TestHooks& hooks) {
  draw_without_gpu_when_none();
  Shell s;
  s.args.assign(argv, argv + argc);
  s.hooks = hooks;
  startup::install_commands();

  const std::string id(web::kIdentifier);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "nepavyko paleisti programos\n");
    return 1;
  }
  GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  if (!app) {
    std::fprintf(stderr, "nepavyko paleisti programos\n");
    return 1;
  }
  g_set_prgname(id.c_str());
  g_set_application_name(std::string(web::kProductName).c_str());

  // The standard quit command; closing the window never quits.
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit), app);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
  g_object_unref(quit);
  g_unix_signal_add(SIGTERM, on_signal, app);
  g_unix_signal_add(SIGINT, on_signal, app);

  g_signal_connect(app, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &s);
  g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), &s);

  // Our arguments are ours: GApplication sees only the program name, and a
  // second launch just activates the running instance.
  char* gapp_argv[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(app), 1, gapp_argv);
  // The background loop and every command still running end here, while
  // what they use is alive: after run() returns, the exit destroys the
  // program's statics (the runtime's pools among them) in an order no task
  // knows of.
  mailsync::stop_background_loop();
  rt::drain();
  g_object_unref(app);
  return s.status != 0 ? s.status : status;
}

}  // namespace shell
