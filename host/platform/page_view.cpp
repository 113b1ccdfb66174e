#include "platform/page_view.h"

#include <atomic>
#include <utility>
#include <vector>

#include "app/system_language.h"
#include "platform/bridge_protocol.h"
#include "platform/message_box.h"

namespace iw {

struct PageView::Bridge {
  MainQueue* queue;
  CommandSink sink;
  std::atomic<bool> open{true};
};

namespace {

using RequestPtr = GObjectPtr<WebKitURISchemeRequest>;

struct MessageReplyRefs {
  static void ref(WebKitScriptMessageReply* r) { webkit_script_message_reply_ref(r); }
  static void unref(WebKitScriptMessageReply* r) { webkit_script_message_reply_unref(r); }
};
using MessageReplyPtr = GRef<WebKitScriptMessageReply, MessageReplyRefs>;

struct ScriptDialogRefs {
  static void ref(WebKitScriptDialog* d) { webkit_script_dialog_ref(d); }
  static void unref(WebKitScriptDialog* d) { webkit_script_dialog_unref(d); }
};
using ScriptDialogPtr = GRef<WebKitScriptDialog, ScriptDialogRefs>;

void finish(WebKitURISchemeRequest* request, HttpReply reply) {
  // The stream reads the reply's own buffer: answers of many megabytes are
  // not copied again on their way into WebKit.
  auto* body = new std::string(std::move(reply.body));
  auto bytes = GBytesPtr::adopt(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), nullptr);
  // Once headers are set WebKit ignores the separate content type, so the
  // type travels among them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void servePage(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  finish(request, pageReply(uri ? uri : ""));
}

HeaderList requestHeaders(WebKitURISchemeRequest* request) {
  HeaderList list;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<HeaderList*>(data)->emplace_back(name, value);
        },
        &list);
  }
  return list;
}

Result<std::string> requestBody(WebKitURISchemeRequest* request) {
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  // The body is already in memory on this side, so reading it here does not
  // wait on anything.
  char buffer[65536];
  for (;;) {
    GError* raw = nullptr;
    gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &raw);
    GErrorPtr error(raw);
    if (n < 0) return fail("ipc: the request body cannot be read: " + std::string(error ? error->message : "unknown error"));
    if (n == 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return body;
}

void serveIpc(WebKitURISchemeRequest* raw, gpointer data) {
  std::shared_ptr<PageView::Bridge>& bridge = *static_cast<std::shared_ptr<PageView::Bridge>*>(data);
  if (!bridge->open) return finish(raw, ipcFailureReply(503, "ipc: the host is shutting down"));
  const char* method = webkit_uri_scheme_request_get_http_method(raw);
  if (!method || std::string_view(method) != "POST") return finish(raw, ipcFailureReply(405, "ipc: commands are sent with POST"));
  const char* uri = webkit_uri_scheme_request_get_uri(raw);
  auto name = ipcCommandName(uri ? uri : "");
  if (!name) return finish(raw, ipcFailureReply(404, "ipc: no such endpoint"));
  auto body = requestBody(raw);
  if (!body) return finish(raw, ipcFailureReply(400, body.error()));
  auto call = decodeIpcRequest(std::move(*name), requestHeaders(raw), std::move(*body));
  if (!call) return finish(raw, ipcFailureReply(400, call.error()));

  // The request stays alive until its reply is finished, even if the page or
  // the view goes away meanwhile; WebKit drops a reply it no longer wants.
  bridge->sink(std::move(*call), [bridge, request = RequestPtr::retain(raw)](CommandResult result) mutable {
    // Encoding (JSON text of large row sets) happens on the replying thread;
    // only handing the bytes to WebKit needs the main thread. The request
    // moves into the task, so its last reference is always dropped there.
    bridge->queue->post([request = std::move(request), reply = encodeIpcReply(std::move(result))]() mutable {
      finish(request.get(), std::move(reply));
    });
  });
}

// What the command message handler needs: it is disconnected before the view
// goes, so view is always alive when the handler runs.
struct MessageChannel {
  std::shared_ptr<PageView::Bridge> bridge;
  WebKitWebView* view;
};

std::string stringProperty(JSCValue* object, const char* name) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  auto bytes = GBytesPtr::adopt(jsc_value_to_string_as_bytes(value.get()));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

// Commands with JSON arguments and a JSON answer: a script message skips the
// request and response machinery a fetch goes through, which is most of a
// small call's time. The page sends {command, args} with args as JSON text.
gboolean serveMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw, gpointer data) {
  auto& channel = *static_cast<MessageChannel*>(data);
  auto refuse = [raw](const std::string& text) {
    webkit_script_message_reply_return_error_message(raw, text.c_str());
    return TRUE;
  };
  // Unlike a fetch, a message is not held to the page's connect-src, so the
  // handler itself makes sure the sender is the app's own page. Frames can
  // only hold the app's pages or empty documents (decidePolicy).
  const char* uri = webkit_web_view_get_uri(channel.view);
  if (!uri || !pagePath(uri)) return refuse("ipc: commands are taken only from the app's own page");
  if (!channel.bridge->open) return refuse("ipc: the host is shutting down");
  if (!jsc_value_is_object(message)) return refuse("ipc: a command message is an object {command, args}");
  std::string name = stringProperty(message, "command");
  if (name.empty()) return refuse("ipc: the command message names no command");
  auto call = decodeMessageCall(std::move(name), stringProperty(message, "args"));
  if (!call) return refuse(call.error());

  auto context = GObjectPtr<JSCContext>::retain(jsc_value_get_context(message));
  channel.bridge->sink(std::move(*call), [bridge = channel.bridge, reply = MessageReplyPtr::retain(raw),
                                          context = std::move(context)](CommandResult result) mutable {
    bridge->queue->post([reply = std::move(reply), context = std::move(context),
                         answer = encodeMessageReply(std::move(result))]() mutable {
      if (!answer.ok) return webkit_script_message_reply_return_error_message(reply.get(), answer.text.c_str());
      // The page parses the text itself: a string crosses to the web process
      // far cheaper than a JavaScript value built here from the same JSON.
      auto* text = new std::string(std::move(answer.text));
      auto bytes = GBytesPtr::adopt(g_bytes_new_with_free_func(
          text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text));
      auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context.get(), bytes.get()));
      webkit_script_message_reply_return_value(reply.get(), value.get());
    });
  });
  return TRUE;
}

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A link or a dropped file would replace the whole app with a web page
      // or a file view; the page opens such things through the host instead.
      if (uri && isNavigationAllowed(uri))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);  // there is exactly one window
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean scriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;  // WebKit's own
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  GtkWindow* parent = root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // Answered later, from the box's response; the page's script waits until
  // the dialog is closed.
  showMessageBox(parent, nullptr, confirm ? MessageBoxKind::Confirm : MessageBoxKind::Alert,
                 webkit_script_dialog_get_message(dialog), {},
                 [held = ScriptDialogPtr::retain(dialog), confirm](bool ok) {
                   if (confirm) webkit_script_dialog_confirm_set_confirmed(held.get(), ok);
                   webkit_script_dialog_close(held.get());
                 });
  return TRUE;
}

// WebKit's own menu would offer to open links, reload (which restarts the
// page and drops unsaved typing), go back, or download to disk beside the
// encrypted data; only editing and copying stay.
bool leavesThePage(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  std::vector<WebKitContextMenuItem*> unwanted;
  bool anyLeft = false;
  for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    if (leavesThePage(webkit_context_menu_item_get_stock_action(item)))
      unwanted.push_back(item);
    else if (!webkit_context_menu_item_is_separator(item))
      anyLeft = true;
  }
  for (auto* item : unwanted) webkit_context_menu_remove(menu, item);
  // With nothing but separators left, no menu beats an empty one.
  return anyLeft ? FALSE : TRUE;
}

void refuseDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  // Nothing reaches the disk behind the host's back; the page saves files
  // through save_file.
  webkit_download_cancel(download);
}

}  // namespace

PageView::PageView(MainQueue& queue, CommandSink sink, Drawing drawing)
    : bridge_(std::make_shared<Bridge>(&queue, std::move(sink))) {
  // A context of our own, so that the scheme handlers' data lives exactly as
  // long as the context that calls them.
  context_ = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, nullptr)));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  const std::string page(kPageScheme), ipc(kIpcScheme);
  for (const char* scheme : {page.c_str(), ipc.c_str()}) {
    // Secure: the page gets a secure context (WebCrypto). CORS-enabled: the
    // page may fetch the ipc origin at all.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // The note editor asks for spell checking; WebKitGTK leaves it off unless
  // the context turns it on. Its own choice of languages goes by the C
  // library's locale, which is "C" wherever the user's locale is not
  // generated; the languages the user asks for (LANGUAGE, LANG) do not
  // depend on that. Those without a dictionary are left out by WebKit.
  webkit_web_context_set_spell_checking_enabled(context_.get(), TRUE);
  if (auto languages = processPreferredLanguages(); !languages.empty()) {
    std::vector<const gchar*> names;
    for (const auto& language : languages) names.push_back(language.c_str());
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context_.get(), names.data());
  }
  webkit_web_context_register_uri_scheme(context_.get(), page.c_str(), servePage, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context_.get(), ipc.c_str(), serveIpc, new std::shared_ptr<Bridge>(bridge_),
                                         [](gpointer p) { delete static_cast<std::shared_ptr<Bridge>*>(p); });

  // Ephemeral: the page keeps nothing of its own on disk (everything it stores
  // goes through the host, encrypted); no cache or storage files appear
  // outside the data directory.
  session_ = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  view_ = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "network-session", session_.get(), nullptr)));

  WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Composited frames go through GL; emulated in software, each one costs
  // more than a key's whole work in the page, and typed keys queue.
  if (drawing == Drawing::Cpu)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_.get());
  const std::string handler(kCommandHandlerName);
  messageHandler_ = g_signal_connect_data(
      content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(serveMessage),
      new MessageChannel{bridge_, view_.get()},
      [](gpointer p, GClosure*) { delete static_cast<MessageChannel*>(p); }, G_CONNECT_DEFAULT);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);

  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(decidePolicy), nullptr);
  g_signal_connect(view_.get(), "script-dialog", G_CALLBACK(scriptDialog), nullptr);
  g_signal_connect(view_.get(), "context-menu", G_CALLBACK(contextMenu), nullptr);
  g_signal_connect(session_.get(), "download-started", G_CALLBACK(refuseDownload), nullptr);
}

PageView::~PageView() {
  closeBridge();
  // The content manager may outlive the view; its handler must not.
  g_signal_handler_disconnect(webkit_web_view_get_user_content_manager(view_.get()), messageHandler_);
}

GtkWidget* PageView::widget() const { return GTK_WIDGET(view_.get()); }

void PageView::loadPage() { webkit_web_view_load_uri(view_.get(), std::string(kIndexUri).c_str()); }

void PageView::runScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void PageView::closeBridge() { bridge_->open = false; }

}  // namespace iw
