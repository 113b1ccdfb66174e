/* A stand-in for the desktop's settings portal on a private session bus:
 *
 *   fake_settings_portal dark|light
 *
 * It owns org.freedesktop.portal.Desktop, answers Settings.Read and ReadAll
 * for org.freedesktop.appearance color-scheme, prints "ready" once the name is
 * its own, and on SIGUSR1 switches between dark and light, announcing the
 * change with SettingChanged as the real portal does. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

/* Answers D-Bus calls about a single setting from a GLib main loop. main picks the starting
   scheme, connects, registers the object and then asks for the bus name; from there on the
   callbacks do the work. on_call reads scheme and on_usr1 flips it, both on the loop's thread, so
   they need no lock. The XML here limits which methods and argument types GDBus passes to on_call. */
static const char kIntrospection[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadAll'><arg type='as' direction='in'/><arg type='a{sa{sv}}' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

static guint32 scheme = 1; /* 1 dark, 2 light */
static GDBusConnection* bus;

static void on_call(GDBusConnection* c, const char* sender, const char* path, const char* iface, const char* method,
                    GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  (void)c, (void)sender, (void)path, (void)iface, (void)data;
  if (strcmp(method, "Read") == 0) {
    const char *ns, *key;
    g_variant_get(params, "(&s&s)", &ns, &key);
    /* strcmp is nonzero on a difference, so a mismatch in either the namespace or the key is
       enough for NotFound. */
    if (strcmp(ns, "org.freedesktop.appearance") || strcmp(key, "color-scheme")) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound", "no such setting");
      return;
    }
    /* The old portals' double wrapping, which clients have to undo. */
    g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
    return;
  }
  /* What is not Read must be ReadAll, as GDBus rejects undeclared methods. The namespace list in
     params is ignored, and adding inner to outer also uses up the inner builder. */
  GVariantBuilder inner, outer;
  g_variant_builder_init(&inner, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&inner, "{sv}", "color-scheme", g_variant_new_uint32(scheme));
  g_variant_builder_init(&outer, G_VARIANT_TYPE("a{sa{sv}}"));
  g_variant_builder_add(&outer, "{sa{sv}}", "org.freedesktop.appearance", &inner);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(a{sa{sv}})", &outer));
}

/* version is the only property declared, so the name needs no check. */
static GVariant* on_get(GDBusConnection* c, const char* sender, const char* path, const char* iface,
                        const char* prop, GError** error, gpointer data) {
  (void)c, (void)sender, (void)path, (void)iface, (void)prop, (void)error, (void)data;
  return g_variant_new_uint32(1);
}

/* GLib defers the signal to the main loop, which makes D-Bus and stdio calls allowed here.
   Starting from dark, scheme goes 1, 2, 1 and so on, and G_SOURCE_CONTINUE keeps the handler for
   the next signal. */
static gboolean on_usr1(gpointer data) {
  (void)data;
  scheme = scheme == 1 ? 2 : 1;
  g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(scheme)),
                                NULL);
  /* Sends the change out before the line is printed, so a test can take the line as proof that it
     was sent. */
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  printf("scheme %u\n", scheme);
  fflush(stdout);
  return G_SOURCE_CONTINUE;
}

static void on_acquired(GDBusConnection* c, const char* name, gpointer data) {
  (void)c, (void)name, (void)data;
  printf("ready\n");
  /* A piped stdout is block buffered; without the flush a waiting test would not see the line. */
  fflush(stdout);
}

/* Also called when the name cannot be had at startup. The loop arrives as user data, and quitting
   it lets main return 1. */
static void on_lost(GDBusConnection* c, const char* name, gpointer loop) {
  (void)c, (void)name;
  fprintf(stderr, "fake_settings_portal: could not own %s\n", name);
  g_main_loop_quit(loop);
}

int main(int argc, char** argv) {
  if (argc != 2 || (strcmp(argv[1], "dark") && strcmp(argv[1], "light"))) {
    fprintf(stderr, "usage: fake_settings_portal dark|light\n");
    return 2;
  }
  scheme = strcmp(argv[1], "dark") == 0 ? 1 : 2;
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "fake_settings_portal: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};
  /* Registered before the name is requested, so the object can answer by the time "ready" is
     printed. */
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, NULL, NULL,
                                    NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  /* An unhandled SIGUSR1 would end the process, so this too comes before the name request. */
  g_unix_signal_add(SIGUSR1, on_usr1, NULL);
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired,
                               on_lost, loop, NULL);
  g_main_loop_run(loop);
  return 1;
}
