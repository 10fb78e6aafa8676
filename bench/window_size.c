// A GTK module that gives every top-level window the size named in
// TB_WINDOW_SIZE ("WIDTHxHEIGHT") before it is first shown: MiniBrowser
// opens at its own size and has no option for another.
//
//   cc -shared -fPIC -o window_size.so window_size.c $(pkg-config --cflags --libs gtk+-3.0)
//   GTK_MODULES=/path/window_size.so TB_WINDOW_SIZE=1320x820 MiniBrowser ...
#define _GNU_SOURCE
#include <errno.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int width, height;

static gboolean on_realize(GSignalInvocationHint* hint, guint n, const GValue* values, gpointer data) {
  (void)hint;
  (void)n;
  (void)data;
  GObject* object = g_value_get_object(&values[0]);
  if (GTK_IS_WINDOW(object) && gtk_window_get_window_type(GTK_WINDOW(object)) == GTK_WINDOW_TOPLEVEL &&
      !gtk_widget_get_mapped(GTK_WIDGET(object)))
    gtk_window_resize(GTK_WINDOW(object), width, height);
  return TRUE;
}

// Only in the browser's own process: its page process loads GTK's modules too.
G_MODULE_EXPORT void gtk_module_init(gint* argc, gchar*** argv) {
  (void)argc;
  (void)argv;
  if (strcmp(program_invocation_short_name, "MiniBrowser") != 0) return;
  const char* size = getenv("TB_WINDOW_SIZE");
  if (!size || sscanf(size, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) return;
  g_type_class_ref(GTK_TYPE_WINDOW);
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, on_realize, NULL, NULL);
}
