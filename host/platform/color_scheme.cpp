/*
 * Applies the desktop's color-scheme preference to GTK's dark theme setting, first from one
 * asynchronous read and then from change signals. The constructor subscribes before it reads, so a
 * change made in between is not missed. Both callbacks hand their variant to apply, which unwraps
 * it and writes the GTK setting. Both also receive the instance as a raw pointer, so the
 * destructor has to cancel the read and drop the subscription.
 */
#include "platform/color_scheme.h"

#include <gtk/gtk.h>

namespace iw {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr guint32 kPreferDark = 1;
constexpr guint32 kPreferLight = 2;

}  // namespace

ColorSchemeFollower::ColorSchemeFollower() : cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  GError* raw = nullptr;
  bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus_) return;  // no session bus: GTK's own settings it is

  subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kPortalName, kSettingsInterface, "SettingChanged",
                                                     kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     &ColorSchemeFollower::onSettingChanged, this, nullptr);
  // Read is the call every portal version has (ReadOne came later). A
  // desktop without the portal answers with an error, which leaves GTK be.
  g_dbus_connection_call(bus_.get(), kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, cancellable_.get(), &ColorSchemeFollower::onRead, this);
}

ColorSchemeFollower::~ColorSchemeFollower() {
  g_cancellable_cancel(cancellable_.get());
  // The id is still 0 when the constructor found no bus, so a null bus_ is not used here.
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

// Takes the connection from source, not from self: a cancelled call still completes, possibly
// after the destructor has run.
void ColorSchemeFollower::onRead(GObject* source, GAsyncResult* result, gpointer self) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  GErrorPtr error(raw);
  // Once cancelled, self may be gone: touch nothing.
  if (!reply) return;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  static_cast<ColorSchemeFollower*>(self)->apply(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void ColorSchemeFollower::onSettingChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                           GVariant* parameters, gpointer self) {
  // g_variant_get needs a format that fits the value's type, so a signal of another shape is
  // dropped first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The & borrows ns and key from parameters; only value is a reference to release.
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0)
    static_cast<ColorSchemeFollower*>(self)->apply(value);
  g_variant_unref(value);
}

void ColorSchemeFollower::apply(GVariant* value) {
  // Older portals wrap Read's answer in one more variant.
  GVariant* inner = g_variant_ref(value);
  // A value of <uint32 1> takes one pass and leaves the plain uint32 1.
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  const bool known = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32);
  const guint32 scheme = known ? g_variant_get_uint32(inner) : 0;
  g_variant_unref(inner);

  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  // Recorded on the first call only, before this method has written the setting. If GTK began
  // light and the portal sends 1 and then 0, dark becomes true and then returns to the recorded
  // false.
  if (!systemPrefersDark_) systemPrefersDark_ = current != FALSE;
  const bool dark = scheme == kPreferDark ? true : scheme == kPreferLight ? false : *systemPrefersDark_;
  if (dark != (current != FALSE)) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace iw
