/*
 * Decodes the embedded PNGs into pixbufs and gives the window the whole list, or a themed icon
 * name if none decoded.
 */
#include "shell/icons.h"

#include <gtk/gtk.h>

namespace shell {

void set_window_icons(GtkWindow* window) {
  GList* list = nullptr;
  for (const IconPng& icon : window_icons()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) break;
    if (gdk_pixbuf_loader_write(loader, icon.data, icon.bytes, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns its pixbuf, so the list takes its own reference before the loader is
      // released.
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) list = g_list_append(list, g_object_ref(pixbuf));
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  if (list) {
    gtk_window_set_icon_list(window, list);
    g_list_free_full(list, g_object_unref);
  } else {
    // Only the installed theme is left to look in.
    gtk_window_set_icon_name(window, "lt.brindle.tarnbell");
  }
}

}  // namespace shell
