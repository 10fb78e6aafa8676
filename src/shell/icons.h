#pragma once
// The application icon in the sizes the window hands to the desktop.
#include <cstddef>
#include <span>

typedef struct _GtkWindow GtkWindow;

namespace shell {

struct IconPng {
  int size;
  const unsigned char* data;
  std::size_t bytes;
};

// Generated at build time from icons/hicolor.
std::span<const IconPng> window_icons();

// Gives the window the application icon (every embedded size).
void set_window_icons(GtkWindow* window);

}  // namespace shell
