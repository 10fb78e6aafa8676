#pragma once
// The desktop's light or dark style, followed live: the desktop portal's
// "org.freedesktop.appearance color-scheme" when a portal answers, else
// GNOME's GSettings key "org.gnome.desktop.interface color-scheme", else the
// GTK theme as it is. It reaches the page as GTK's dark preference, which
// the web view turns into "prefers-color-scheme" (the "Pagal sistemą" theme).

#include <gio/gio.h>

namespace shell {

// The desktop's wish, numbered as both sources number it.
enum class ColorScheme { no_preference = 0, prefer_dark = 1, prefer_light = 2 };

// Starts following the desktop's colour scheme (main thread, after GTK is
// initialised), asking the portal over `bus`: the program's own session bus
// connection, null where it reached none. Without a portal or the GSettings
// key nothing changes.
void follow_color_scheme(GDBusConnection* bus);

}  // namespace shell
