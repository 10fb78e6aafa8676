#include "shell/webview.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/events.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "shell/dialogs.h"
#include "shell/shim_js.h"
#include "util/fmt.h"
#include "util/runtime.h"
#include "web/assets.h"
#include "web/bridge.h"
#include "web/context.h"
#include "web/start_view.h"

namespace shell {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kHandlerName = "tarnbell";

struct ViewState {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string token;
  bool page_committed = false;  // the program's page has started to show
  WebKitUserScript* first_page = nullptr;  // until the page's first load has finished
  std::string start_document;              // the first load's document with the kept copy of the window, or empty
  std::filesystem::path start_view_file;
};

ViewState g_view;  // main thread only

std::string page_prefix() { return std::string(web::kOrigin) + "/"; }

bool is_own_page(const char* uri) {
  return uri && std::string_view(uri).substr(0, page_prefix().size()) == page_prefix();
}

// ---- the program's scheme ------------------------------------------------

void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!is_own_page(uri) || !path) {
    finish_not_found(request, "Nerastas failas");
    return;
  }
  auto served = web::serve_asset(path);
  if (served && !g_view.start_document.empty() && std::string_view(path) == web::kMainWindow.page) {
    served->body = std::move(g_view.start_document);  // the first load only
    g_view.start_document.clear();
  }
  if (!served) {
    finish_not_found(request, served.error());
    return;
  }
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  std::string type(served->content_type);
  std::string mime = type.substr(0, type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(web::kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- the bridge ----------------------------------------------------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string text;
};

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// Answers from task commands arrive on runtime threads; the reply goes back
// to the page from the main thread.
void reply_later(WebKitScriptMessageReply* reply, JSCContext* context, std::string text) {
  auto* p = new PendingReply{reply, context, std::move(text)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<PendingReply*>(data);
        send_reply(p->reply, p->context, p->text);
        return G_SOURCE_REMOVE;
      },
      p,
      [](gpointer data) {
        auto* p = static_cast<PendingReply*>(data);
        webkit_script_message_reply_unref(p->reply);
        g_object_unref(p->context);
        delete p;
      });
}

// The page's copy of its window goes to its file off the main thread, one
// write at a time; a failure loses only the copy.
void keep_start_view(json view, std::function<void(std::string)> done) {
  rt::spawn_blocking([view = std::move(view), file = g_view.start_view_file, done = std::move(done)] {
    static std::mutex writing;
    auto record = web::start_view_record(view);
    if (!record) return done(web::reply_err(record.error()));
    std::lock_guard lock(writing);
    if (platform::read_file(file, record->size() + 1) == *record) return done(web::reply_ok(nullptr));
    auto failed = platform::replace_file(file, platform::tmp_sibling(file), *record, 0600);
    done(failed ? web::reply_err("Nepavyko įrašyti lango vaizdo: " + failed->text) : web::reply_ok(nullptr));
  });
}

// A run of the page's calls (threads opened one after another: their
// bodies read, turned into JSON and sent) leaves the freed memory with the
// allocator's per-thread arenas, where it stays. Once the page has been
// quiet for a while it is given back to the system, off the main thread.
constexpr guint kTrimAfterQuietSeconds = 5;
guint g_trim_source = 0;  // main thread only

// The trim holds each arena's lock while it walks that arena's free chunks,
// and a thread that allocates or frees there meanwhile waits, the main
// thread too (it frees the answers the workers wrote): about 20 ms for each
// 100 MB of a fragmented heap on an idle core. With more anonymous memory
// than this (a large fetch under way or just done) the allocator keeps it.
constexpr std::size_t kTrimUpToBytes = std::size_t(128) << 20;

void trim_when_quiet() {
  if (g_trim_source) g_source_remove(g_trim_source);
  g_trim_source = g_timeout_add_seconds(
      kTrimAfterQuietSeconds,
      [](gpointer) -> gboolean {
        g_trim_source = 0;
        rt::spawn_blocking([] {
          auto anonymous = platform::anonymous_resident_bytes();
          if (anonymous && *anonymous <= kTrimUpToBytes) malloc_trim(0);
        });
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer) {
  JSCContext* context = jsc_value_get_context(value);
  // Only our own page, carrying this run's token, reaches the core.
  if (!g_view.view || !is_own_page(webkit_web_view_get_uri(g_view.view)) || !jsc_value_is_string(value)) {
    send_reply(reply, context, web::reply_err("Užklausa atmesta"));
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  auto message = web::parse_page_message(raw ? std::string_view(raw) : std::string_view());
  g_free(raw);
  if (!message || !web::same_token(message->token, g_view.token)) {
    send_reply(reply, context, web::reply_err(message ? "Užklausa atmesta" : message.error()));
    return TRUE;
  }
  trim_when_quiet();
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  if (message->kind == web::PageMessage::Kind::start_view) {
    keep_start_view(std::move(message->args),
                    [reply, context](std::string text) { reply_later(reply, context, std::move(text)); });
  } else if (message->kind == web::PageMessage::Kind::invoke) {
    web::invoke_command(message->name, message->args,
                        [reply, context](std::string text) { reply_later(reply, context, std::move(text)); });
  } else {
    run_dialog(g_view.window, message->name, message->args,
               [reply, context](json answer) { reply_later(reply, context, web::reply_ok(answer)); });
  }
  return TRUE;
}

// ---- events to the page ----------------------------------------------------

class ViewEvents : public platform::EventSink {
 public:
  void emit(const std::string& event, const json& payload) override {
    // Both values reach the script as JSON string literals.
    std::string js = util::fmt(
        "window.__TB_DELIVER__ && window.__TB_DELIVER__({}, {});",
        json(event).dump(-1, ' ', true, json::error_handler_t::replace),
        json(payload.dump(-1, ' ', false, json::error_handler_t::replace)).dump(-1, ' ', true));
    auto* script = new std::string(std::move(js));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<std::string*>(data);
          if (g_view.view && is_own_page(webkit_web_view_get_uri(g_view.view)))
            webkit_web_view_evaluate_javascript(g_view.view, s->c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
          return G_SOURCE_REMOVE;
        },
        script, [](gpointer data) { delete static_cast<std::string*>(data); });
  }
};

// ---- policies --------------------------------------------------------------

// The program's page loads once (or reloads); after that nothing navigates:
// not the page, and not its frames, whose only documents are the empty ones
// the page gives them (a mail body is an about:srcdoc frame). WebKitGTK does
// not say which frame a navigation is for, so the rule covers both.
bool navigation_allowed(std::string_view uri, WebKitNavigationType type, bool page_committed) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return false;
    default:
      break;
  }
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  if (!is_own_page(std::string(uri).c_str())) return false;
  return !page_committed || type == WEBKIT_NAVIGATION_TYPE_RELOAD;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (navigation_allowed(uri ? uri : "", webkit_navigation_action_get_navigation_type(action), g_view.page_committed)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  return FALSE;
}

// The first page read at start belongs to the first load only: a reload
// asks the store again.
void drop_first_page(WebKitWebView* view) {
  if (!g_view.first_page) return;
  webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(view), g_view.first_page);
  webkit_user_script_unref(g_view.first_page);
  g_view.first_page = nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED && is_own_page(webkit_web_view_get_uri(view))) g_view.page_committed = true;
  if (event == WEBKIT_LOAD_FINISHED) {
    drop_first_page(view);
    g_view.start_document.clear();
  }
}

// The page finds the text as `window.__TB_FIRST_PAGE__`, a JSON text it
// reads once; the text reaches the script as a JSON string literal.
std::string first_page_script(const std::string& first_page_json) {
  return "Object.defineProperty(window, \"__TB_FIRST_PAGE__\", { value: " +
         json(first_page_json).dump(-1, ' ', true, json::error_handler_t::replace) + ", configurable: true });";
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// What the page's process may keep before it gives memory back. WebKit
// weighs its own anonymous dirty pages (the libraries' pages are not
// counted): about 32 MB for the mail window at rest, about 65 MB after a
// run of opened threads, whose closed mail frames, compiled code and caches
// stay until a collection. Above 45 MB it drops caches and asks for a
// collection, above 55 MB it also collects and discards compiled code at
// once; at rest it stays below both, so nothing is repeated while idle.
constexpr guint kPageMemoryLimitMb = 100;
constexpr double kPageConservativeShare = 0.45;
constexpr double kPageStrictShare = 0.55;

// A machine whose kernel offers no render node has no GPU to composite
// with: WebKit's software compositing then only costs start-up time and
// memory, so the page is drawn without it.
bool has_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

// The page's text is in the generic sans-serif family, which the view
// resolves to the desktop's interface font (GTK's font setting). Asking the
// engine for system-ui instead costs a lookup of the desktop's font for
// every size and weight of the first layout, about half of its styling.
void use_desktop_font(WebKitSettings* settings) {
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
  if (!name) return;
  PangoFontDescription* font = pango_font_description_from_string(name);
  // A setting may list several families ("Cantarell,Sans 11"): the first is the font.
  const char* named = pango_font_description_get_family(font);
  std::string family = named ? named : "";
  family = family.substr(0, family.find(','));
  if (!family.empty()) webkit_settings_set_sans_serif_font_family(settings, family.c_str());
  pango_font_description_free(font);
  g_free(name);
}

// New mail is found by the page's own timer while the window is closed
// (hidden), so the page's timers must not be slowed down when it is hidden.
void keep_hidden_timers(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "HiddenPageDOMTimerThrottling")
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

void draw_without_gpu_when_none() {
  // The view's setting alone leaves the first web context to set up
  // software GL (EGL and its LLVM-backed driver, about 0.1 s on the main
  // thread) for a renderer it never uses. This variable, read by the engine
  // in this process and the ones it starts, skips that; a value the user
  // set is kept.
  if (!has_render_node()) g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
}

WebKitWebView* create_web_view(GtkWindow* window, const ViewPaths& paths) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", paths.storage.c_str(), "base-cache-directory", paths.cache.c_str(), nullptr);
  // The page's process gives back what a run of opened messages left
  // behind (documents of closed mail frames, caches, the allocator's free
  // pages), checked every 5 s, instead of keeping it up to the engine's
  // default limit of a large share of the machine's memory. It is never
  // killed for its size.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kPageMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kPageConservativeShare);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kPageStrictShare);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(web::kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  g_view.token = web::random_token();
  std::string shim = kShimTemplate;
  shim.replace(shim.find("@TOKEN@"), 7, g_view.token);
  const std::string allow = page_prefix() + "*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::tarnbell", G_CALLBACK(on_script_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  if (!has_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  keep_hidden_timers(settings);
  use_desktop_font(settings);
  const std::string csp(web::kContentSecurityPolicy);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "default-content-security-policy",
                                            csp.c_str(), nullptr));
  g_object_unref(context);
  g_object_unref(content);
  g_object_unref(settings);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_view.window = window;
  g_view.view = view;
  g_view.start_view_file = paths.storage / web::kStartViewFile;
  platform::set_event_sink(std::make_shared<ViewEvents>());
  return view;
}

web::StartContext start_context(GtkWindow* window) {
  web::StartContext now;
  std::time_t t = std::time(nullptr);
  std::tm local{};
  char day[16] = "";
  if (localtime_r(&t, &local)) std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  now.day = day;
  gtk_window_get_size(window, &now.width, &now.height);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  now.system_dark = dark;
  return now;
}

void load_main_page(WebKitWebView* view, const std::string& first_page_json, std::string start_document) {
  drop_first_page(view);
  g_view.start_document = std::move(start_document);
  if (!first_page_json.empty()) {
    const std::string allow = page_prefix() + "*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    g_view.first_page = webkit_user_script_new(first_page_script(first_page_json).c_str(),
                                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), g_view.first_page);
  }
  std::string uri = std::string(web::kOrigin) + std::string(web::kMainWindow.page);
  webkit_web_view_load_uri(view, uri.c_str());
}

void detach_web_view() {
  platform::set_event_sink(nullptr);
  if (g_view.view) drop_first_page(g_view.view);
  g_view.view = nullptr;
}

}  // namespace shell
