#pragma once
// The web view of the main window: the embedded page under the program's
// own scheme, the command bridge, events to the page and the policies that
// keep the page ours (no navigation away, no new windows, no permissions).
#include <filesystem>
#include <string>

#include "web/start_view.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

struct ViewPaths {
  std::filesystem::path storage;  // local storage and the rest of the page's data
  std::filesystem::path cache;
};

// Where the machine has no GPU (no render node), tells the engine to draw
// without compositing. Called first thing, while the program has one
// thread: it sets an environment variable.
void draw_without_gpu_when_none();

// Creates the view inside `window` (not yet loading anything) and makes it
// the receiver of the core's events.
WebKitWebView* create_web_view(GtkWindow* window, const ViewPaths& paths);

// Loads the program's page. `first_page_json`, when not empty, is what the
// page would ask for first (the inbox's counts and rows, read before the
// page loaded): its first paint shows them. `start_document`, when not
// empty, is the page's document with the window's kept copy in it
// (web/start_view.h). Only this load gets them.
void load_main_page(WebKitWebView* view, const std::string& first_page_json = {}, std::string start_document = {});

// What a kept copy of the window must have been drawn under now (main thread).
web::StartContext start_context(GtkWindow* window);

// Stops delivering events to the view (before it is destroyed).
void detach_web_view();

}  // namespace shell
