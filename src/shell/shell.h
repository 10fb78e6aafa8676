#pragma once
// The desktop shell: GTK 3 with one WebKitGTK view showing the embedded
// page. One instance per user (the bundle identifier on the session bus);
// starting the program again shows the running one's window.
#include <functional>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

// Entry points that only the test programs use.
struct TestHooks {
  // Called once the window and its view exist and the page is loading.
  std::function<void(GtkWindow*, WebKitWebView*)> on_ready;
};

// Builds the shell, runs its event loop and returns the exit status.
int run(int argc, char** argv, const TestHooks& hooks = {});

}  // namespace shell
