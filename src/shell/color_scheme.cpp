/*
 * Sets GTK's dark preference from the desktop's colour scheme and keeps it in step. The first
 * follow_color_scheme call saves the preference GTK began with, subscribes to the portal's change
 * signal and sends an asynchronous read. An answer makes the portal the source; a failed read, or
 * having no bus, turns to GSettings instead. Both routes end in apply(), and g_follow carries the
 * state between the callbacks.
 */
#include "shell/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>

namespace shell {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";

struct Follower {
  gboolean theme_dark = FALSE;  // GTK's own preference (settings.ini), for "no preference"
  GDBusConnection* bus = nullptr;
  bool portal = false;  // the portal answered: it is the source from now on
  // Also marks that GSettings is already followed. The object must stay alive for its change
  // signal to keep arriving.
  GSettings* gnome = nullptr;
};

Follower g_follow;  // main thread only

void apply(ColorScheme scheme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  // Without a preference the saved GTK value comes back, so going from dark to "no preference"
  // undoes the override.
  gboolean dark = scheme == ColorScheme::prefer_dark    ? TRUE
                  : scheme == ColorScheme::prefer_light ? FALSE
                                                        : g_follow.theme_dark;
  gboolean now = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
  if (now != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

// The portal's value, inside one variant (ReadOne, SettingChanged) or two
// (the older Read).
ColorScheme scheme_of(GVariant* value) {
  // An own reference lets the loop release each layer alike while the caller keeps its value. A
  // uint32 1 inside two variants takes two passes and gives prefer_dark.
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  ColorScheme out = ColorScheme::no_preference;
  // Another type, or a number other than 1 and 2, stays "no preference".
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    guint32 n = g_variant_get_uint32(v);
    if (n == 1) out = ColorScheme::prefer_dark;
    if (n == 2) out = ColorScheme::prefer_light;
  }
  g_variant_unref(v);
  return out;
}

// ---- GSettings, when no portal answers ------------------------------------

void on_gnome_changed(GSettings* settings, const char*, gpointer) {
  apply(static_cast<ColorScheme>(g_settings_get_enum(settings, "color-scheme")));
}

void follow_gsettings() {
  if (g_follow.gnome) return;
  // g_settings_new aborts the program when the schema is not installed, and reading a key it lacks
  // does so too, so both are looked up first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kGnomeInterface, TRUE) : nullptr;
  if (!schema) return;
  bool has_key = g_settings_schema_has_key(schema, "color-scheme");
  g_settings_schema_unref(schema);
  if (!has_key) return;
  g_follow.gnome = g_settings_new(kGnomeInterface);
  g_signal_connect(g_follow.gnome, "changed::color-scheme", G_CALLBACK(on_gnome_changed), nullptr);
  // Applies the present value, as the signal tells only of changes. The read is needed as well:
  // GSettings promises the signal only for a key read while a handler is connected.
  on_gnome_changed(g_follow.gnome, "color-scheme", nullptr);
}

// ---- the desktop portal ------------------------------------------------------

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                        gpointer) {
  // Until the read has answered, GSettings may yet become the source, so signals are passed over.
  // The type is checked first because g_variant_get needs a matching format.
  if (!g_follow.portal || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // "&s" borrows the strings from `params`; only `value` is ours to release.
  g_variant_get(params, "(&s&sv)", &space, &key, &value);
  if (std::strcmp(space, kAppearance) == 0 && std::strcmp(key, "color-scheme") == 0) apply(scheme_of(value));
  g_variant_unref(value);
}

void on_portal_read(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // No portal, or one without the appearance settings.
    g_error_free(error);
    // A portal that does not reply in time ends here too, as a call error.
    follow_gsettings();
    return;
  }
  g_follow.portal = true;
  GVariant* value = nullptr;
  // This takes off the reply's tuple and one variant; scheme_of removes any variant left inside.
  g_variant_get(reply, "(v)", &value);
  apply(scheme_of(value));
  g_variant_unref(value);
  g_variant_unref(reply);
}

}  // namespace

void follow_color_scheme(GDBusConnection* bus) {
  // A second run would save a preference that apply() may already have changed as if it were the
  // theme's own.
  static bool started = false;
  if (started) return;
  started = true;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &g_follow.theme_dark, nullptr);

  // Where the program found no bus, asking again would only start a bus
  // launcher that fails too (about 30 ms of the start).
  g_follow.bus = bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr;
  if (!g_follow.bus) {
    follow_gsettings();
    return;
  }
  // Listening first, so that a change made while the answer travels is seen.
  g_dbus_connection_signal_subscribe(g_follow.bus, nullptr, kPortalSettings, "SettingChanged", kPortalPath,
                                     kAppearance, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
  // The answer comes through the main loop, within 5 seconds or as an error. Declaring the reply
  // type "(v)" makes GDBus refuse any other shape, so on_portal_read can unpack it unchecked.
  g_dbus_connection_call(g_follow.bus, kPortalName, kPortalPath, kPortalSettings, "Read",
                         g_variant_new("(ss)", kAppearance, "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_portal_read, nullptr);
}

}  // namespace shell
