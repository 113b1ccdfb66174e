/* A stand-in for the desktop portal on a private session bus:
 *
 *   fake_portal dark|light
 *
 * It owns org.freedesktop.portal.Desktop and prints "ready" once the name is
 * its own.
 * Settings: answers Read and ReadAll for org.freedesktop.appearance
 * color-scheme, and on SIGUSR1 switches between dark and light, announcing
 * the change with SettingChanged as the real portal does.
 * FileChooser: OpenFile and SaveFile print their options on one line each and
 * answer through the request's Response signal: OpenFile with the URIs in
 * FAKE_PORTAL_PICK (separated by spaces; unset: the user cancelled), SaveFile
 * with FAKE_PORTAL_SAVE_DIR joined with the suggested name. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

/* Serves two interfaces on one object path from a single GLib main loop, whose callbacks share bus
   and scheme. Calls arrive in on_call, which answers settings reads from scheme and hands file
   requests to on_file_chooser. A file request is answered twice: at once with a reply naming a
   request path, then from send_answer, in a later turn of the loop, with a signal on that path.
   The XML here also decides which methods and argument types GDBus lets through. */
static const char kIntrospection[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadAll'><arg type='as' direction='in'/><arg type='a{sa{sv}}' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

static guint32 scheme = 1; /* 1 dark, 2 light */
static GDBusConnection* bus;

/* Carries one result from on_file_chooser to send_answer. It outlives the D-Bus call, so it owns
   both strings and a reference to response. */
struct answer {
  char* path;
  char* destination;
  GVariant* response;
};

/* Frees the answer after emitting it, so it must return G_SOURCE_REMOVE: a second run would use
   freed memory. */
static gboolean send_answer(gpointer data) {
  struct answer* a = data;
  g_dbus_connection_emit_signal(bus, a->destination, a->path, "org.freedesktop.portal.Request", "Response",
                                a->response, NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  g_variant_unref(a->response);
  g_free(a->path);
  g_free(a->destination);
  g_free(a);
  return G_SOURCE_REMOVE;
}

static void on_file_chooser(const char* sender, const char* method, GVariant* params, GDBusMethodInvocation* inv) {
  const char *parent, *title;
  GVariant* options;
  g_variant_get(params, "(&s&s@a{sv})", &parent, &title, &options);
  char* printed = g_variant_print(options, FALSE);
  printf("%s parent=%s title=%s options=%s\n", method, parent, title, printed);
  fflush(stdout);
  g_free(printed);

  /* g_variant_lookup leaves the default in place when there is no handle_token. A token that is
     found points into options, so path has to be built before options is released. */
  const char* token = "t";
  g_variant_lookup(options, "handle_token", "&s", &token);
  /* Skips the colon of the unique bus name and replaces the dots, which an object path may not
     contain: sender :1.42 with token t gives a path ending in request/1_42/t. */
  char* name = g_strdup(sender + 1);
  g_strdelimit(name, ".", '_');
  char* path = g_strdup_printf("/org/freedesktop/portal/desktop/request/%s/%s", name, token);
  g_free(name);

  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  /* 1 means cancelled, and stays unless the environment variable for this method is set. */
  guint32 response = 1;
  GVariantBuilder uris;
  /* With the array type given up front, a cancelled request can still send an empty uris list. */
  g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
  if (strcmp(method, "OpenFile") == 0) {
    const char* pick = g_getenv("FAKE_PORTAL_PICK");
    if (pick) {
      response = 0;
      char** list = g_strsplit(pick, " ", -1);
      /* Two spaces in a row make g_strsplit yield an empty string, which is skipped. */
      for (char** uri = list; *uri; ++uri)
        if (**uri) g_variant_builder_add(&uris, "s", *uri);
      g_strfreev(list);
    }
  } else {
    const char* dir = g_getenv("FAKE_PORTAL_SAVE_DIR");
    const char* current = "";
    g_variant_lookup(options, "current_name", "&s", &current);
    if (dir) {
      response = 0;
      char* file = g_build_filename(dir, current, NULL);
      char* uri = g_filename_to_uri(file, NULL, NULL);
      g_variant_builder_add(&uris, "s", uri);
      g_free(uri);
      g_free(file);
    }
  }
  g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&uris));
  g_variant_unref(options);

  /* Replying before the signal is queued lets the caller learn the request path before Response
     arrives on it. */
  g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", path));
  struct answer* a = g_new0(struct answer, 1);
  a->path = path;
  a->destination = g_strdup(sender);
  /* Sinking the floating reference keeps the value alive until the idle callback, which drops it. */
  a->response = g_variant_ref_sink(g_variant_new("(ua{sv})", response, &results));
  g_idle_add(send_answer, a);
}

static void on_call(GDBusConnection* c, const char* sender, const char* path, const char* iface, const char* method,
                    GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  (void)c, (void)path, (void)data;
  if (strcmp(iface, "org.freedesktop.portal.FileChooser") == 0) {
    on_file_chooser(sender, method, params, inv);
    return;
  }
  if (strcmp(method, "Read") == 0) {
    const char *ns, *key;
    g_variant_get(params, "(&s&s)", &ns, &key);
    if (strcmp(ns, "org.freedesktop.appearance") || strcmp(key, "color-scheme")) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound", "no such setting");
      return;
    }
    /* The old portals' double wrapping, which clients have to undo. */
    g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
    return;
  }
  /* Only ReadAll gets this far, since GDBus rejects methods the XML does not declare. The
     requested namespaces are not looked at. */
  GVariantBuilder inner, outer;
  g_variant_builder_init(&inner, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&inner, "{sv}", "color-scheme", g_variant_new_uint32(scheme));
  g_variant_builder_init(&outer, G_VARIANT_TYPE("a{sa{sv}}"));
  g_variant_builder_add(&outer, "{sa{sv}}", "org.freedesktop.appearance", &inner);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(a{sa{sv}})", &outer));
}

static GVariant* on_get(GDBusConnection* c, const char* sender, const char* path, const char* iface,
                        const char* prop, GError** error, gpointer data) {
  (void)c, (void)sender, (void)path, (void)iface, (void)prop, (void)error, (void)data;
  return g_variant_new_uint32(1);
}

/* Runs from the main loop rather than inside the signal handler, so D-Bus and stdio calls are
   allowed. The announced value sits in one variant, not two as in Read. */
static gboolean on_usr1(gpointer data) {
  (void)data;
  scheme = scheme == 1 ? 2 : 1;
  g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(scheme)),
                                NULL);
  /* Flushing first means that a test which reads the scheme line knows the signal has already been
     written out. */
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  printf("scheme %u\n", scheme);
  fflush(stdout);
  return G_SOURCE_CONTINUE;
}

static void on_acquired(GDBusConnection* c, const char* name, gpointer data) {
  (void)c, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection* c, const char* name, gpointer loop) {
  (void)c, (void)name;
  fprintf(stderr, "fake_portal: could not own %s\n", name);
  g_main_loop_quit(loop);
}

int main(int argc, char** argv) {
  if (argc != 2 || (strcmp(argv[1], "dark") && strcmp(argv[1], "light"))) {
    fprintf(stderr, "usage: fake_portal dark|light\n");
    return 2;
  }
  scheme = strcmp(argv[1], "dark") == 0 ? 1 : 2;
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "fake_portal: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};
  /* The bound matches the two interfaces in kIntrospection. Both are registered before the name is
     requested, so they can answer once "ready" appears. */
  for (int i = 0; i < 2; ++i)
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[i], &vtable, NULL,
                                      NULL, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  /* Must be in place before "ready" is printed, as SIGUSR1 kills a process that does not handle
     it. */
  g_unix_signal_add(SIGUSR1, on_usr1, NULL);
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired,
                               on_lost, loop, NULL);
  g_main_loop_run(loop);
  /* Only on_lost stops the loop, so getting here is a failure. */
  return 1;
}
