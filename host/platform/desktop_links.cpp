/*
 * Hands a URL to GIO's default application for it and turns a failed launch into an error with
 * GIO's message.
 */
#include "platform/desktop_links.h"

#include <gio/gio.h>

#include "platform/gobject_ptr.h"

namespace iw {

Result<void> DesktopLinks::open(const std::string& url) {
  GError* raw = nullptr;
  const gboolean started = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw);
  GErrorPtr error(raw);
  if (!started) return fail(error ? error->message : "no application opens this link");
  return success();
}

}  // namespace iw
