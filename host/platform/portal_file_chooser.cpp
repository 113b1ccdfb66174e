/*
 * Asks the desktop portal over D-Bus to show open and save dialogs, and hands the chosen URIs to a
 * callback. Both kinds go through request, which records a pending entry and then makes the
 * asynchronous call. The call's return only names the request object; the user's choice comes
 * later as a Response signal, matched to its entry by object path. An entry leaves the pending
 * list before its callback runs, so whichever of the signal, a failed call or closeAll gets there
 * first gives the only answer.
 */
#include "platform/portal_file_chooser.h"

#include <algorithm>
#include <cctype>

namespace iw {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// Any response code other than these two reaches the callback as an error.
constexpr guint32 kResponseSuccess = 0;
constexpr guint32 kResponseCancelled = 1;

}  // namespace

// onCalled looks an entry up by token, onResponse by path, since the signal carries no token.
struct PortalFileChooser::Pending {
  unsigned token;
  std::string path;  // the request object the answer comes from
  Done done;
};

// Holds the token rather than a pointer to the entry, because the entry may already be answered
// and freed when the call returns.
struct CallContext {
  PortalFileChooser* self;
  unsigned token;
};

// Spells out both cases of each letter so that the match ignores case: "*.mp3" becomes
// "*.[mM][pP]3". Patterns that don't start with "*.", have nothing after it or hold further
// wildcards come back unchanged.
std::string portalGlob(const std::string& pattern) {
  if (pattern.size() <= 2 || pattern.compare(0, 2, "*.") != 0 || pattern.find_first_of("*?[", 2) != std::string::npos)
    return pattern;
  std::string glob = "*.";
  for (char c : pattern.substr(2)) {
    const auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (lower == upper) glob += c;
    else glob += std::string("[") + lower + upper + "]";
  }
  return glob;
}

// Returns null when there is no session bus or the version query fails, so callers need another
// way to ask for files. The query blocks the calling thread for up to three seconds.
std::unique_ptr<PortalFileChooser> PortalFileChooser::connect() {
  GError* raw = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr busError(raw);
  if (!bus) return nullptr;
  // Any portal answers for org.freedesktop.portal.Desktop; only one with a
  // file chooser backend has the interface's version.
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kFileChooser, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &raw);
  GErrorPtr error(raw);
  if (!reply) return nullptr;
  g_variant_unref(reply);
  return std::unique_ptr<PortalFileChooser>(new PortalFileChooser(std::move(bus)));
}

PortalFileChooser::PortalFileChooser(GObjectPtr<GDBusConnection> bus)
    : bus_(std::move(bus)), cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  // The null object path subscribes to the responses of all requests at once, so the subscription
  // is in place before the first call is sent. It holds a bare this, which the destructor has to
  // unsubscribe.
  subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kPortalName, kRequest, "Response", nullptr, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, &PortalFileChooser::onResponse, this,
                                                     nullptr);
}

// Cancelling makes calls still in flight end with G_IO_ERROR_CANCELLED, on which onCalled returns
// without touching the object.
PortalFileChooser::~PortalFileChooser() {
  closeAll();
  g_cancellable_cancel(cancellable_.get());
  g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void PortalFileChooser::open(const std::string& parentWindow, const std::string& title,
                             const std::vector<FileFilter>& filters, bool multiple, Done done) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(multiple));
  if (!filters.empty()) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa(us))"));
    for (const auto& filter : filters) {
      GVariantBuilder patterns;
      // With the element type given up front, a filter without patterns still builds a valid empty
      // array.
      g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
      for (const auto& pattern : filter.patterns)
        g_variant_builder_add(&patterns, "(us)", 0u, portalGlob(pattern).c_str());
      g_variant_builder_add(&list, "(sa(us))", filter.name.c_str(), &patterns);
    }
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&list));
  }
  request("OpenFile", parentWindow, title, &options, std::move(done));
}

void PortalFileChooser::save(const std::string& parentWindow, const std::string& suggestedName, Done done) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(suggestedName.c_str()));
  request("SaveFile", parentWindow, "", &options, std::move(done));
}

// Takes over the caller's options: building the call's parameters consumes the builder, so callers
// must not end or clear it.
void PortalFileChooser::request(const char* method, const std::string& parentWindow, const std::string& title,
                                GVariantBuilder* options, Done done) {
  const unsigned token = ++nextToken_;
  const std::string handleToken = "inkwarden" + std::to_string(token);
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(handleToken.c_str()));
  g_variant_builder_add(options, "{sv}", "modal", g_variant_new_boolean(TRUE));

  // The answer may come before the call returns, so the request's path is
  // worked out the way the portal makes it: the caller's unique name without
  // its colon, dots as underscores, then the token.
  std::string sender = g_dbus_connection_get_unique_name(bus_.get());
  // For the unique name ":1.42" and token 7 the path ends in "/request/1_42/inkwarden7".
  sender.erase(0, 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + handleToken;
  pending_.push_back(std::make_unique<Pending>(Pending{token, path, std::move(done)}));

  // G_MAXINT means no timeout for the call.
  g_dbus_connection_call(bus_.get(), kPortalName, kPortalPath, kFileChooser, method,
                         g_variant_new("(ssa{sv})", parentWindow.c_str(), title.c_str(), options),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, cancellable_.get(),
                         &PortalFileChooser::onCalled, new CallContext{this, token});
}

void PortalFileChooser::onCalled(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  GErrorPtr error(raw);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // self may be gone
  PortalFileChooser* self = context->self;
  auto it = std::find_if(self->pending_.begin(), self->pending_.end(),
                         [&](const auto& p) { return p->token == context->token; });
  // Already answered by an early Response or by closeAll; only the reply is left to free.
  if (it == self->pending_.end()) {
    if (reply) g_variant_unref(reply);
    return;
  }
  if (!reply) return self->finish(it, fail(std::string("portal: ") + (error ? error->message : "no answer")));
  const char* handle = nullptr;
  // The handle points into reply, so it is copied into the entry before reply is released.
  g_variant_get(reply, "(&o)", &handle);
  // Portals older than handle_token name the request themselves.
  (*it)->path = handle;
  g_variant_unref(reply);
}

void PortalFileChooser::onResponse(GDBusConnection*, const char*, const char* path, const char*, const char*,
                                   GVariant* parameters, gpointer data) {
  auto* self = static_cast<PortalFileChooser*>(data);
  auto it = std::find_if(self->pending_.begin(), self->pending_.end(), [&](const auto& p) { return p->path == path; });
  if (it == self->pending_.end() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 0;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  // Starts as an empty list, which is also what a cancelled dialog reports: callers see cancelling
  // as success with no URIs.
  Result<Uris> outcome = Uris();
  if (response == kResponseSuccess) {
    std::vector<std::string> uris;
    const char** list = nullptr;
    // "^a&s" allocates only the array; its strings belong to results, so they are copied before
    // results is released.
    if (g_variant_lookup(results, "uris", "^a&s", &list)) {
      for (const char** uri = list; *uri; ++uri) uris.emplace_back(*uri);
      g_free(list);
    }
    outcome = Uris(std::move(uris));
  } else if (response != kResponseCancelled) {
    outcome = fail("portal: the dialog ended without an answer");
  }
  g_variant_unref(results);
  self->finish(it, std::move(outcome));
}

// Runs the callback last, with the entry already off the list, so it may open another dialog. The
// iterator is invalid afterwards.
void PortalFileChooser::finish(std::list<std::unique_ptr<Pending>>::iterator it, Result<Uris> outcome) {
  std::unique_ptr<Pending> done = std::move(*it);
  pending_.erase(it);
  done->done(std::move(outcome));
}

void PortalFileChooser::closeAll() {
  // Callbacks may add new requests while this loop runs; those land in the emptied pending_ and
  // are left open.
  auto open = std::move(pending_);
  pending_.clear();
  for (auto& pending : open) {
    // Sent without the cancellable, so the destructor's cancel does not stop it, and without
    // waiting for a reply.
    g_dbus_connection_call(bus_.get(), kPortalName, pending->path.c_str(), kRequest, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    pending->done(Uris());
  }
}

}  // namespace iw
