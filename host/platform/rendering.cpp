/*
 * Chooses between GPU and CPU drawing by realizing a short-lived OpenGL context and matching its
 * renderer string against known software rasterisers. A missing display, context or string counts
 * as software, so doubt ends in CPU drawing.
 */
#include "platform/rendering.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/gobject_ptr.h"

namespace iw {

bool isSoftwareRenderer(std::string_view glRenderer) {
  std::string lower(glRenderer);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Mesa's rasterisers (llvmpipe, softpipe, swrast), Google's SwiftShader and
  // Microsoft's WARP-based "D3D12 (Microsoft Basic Render Driver)".
  constexpr std::array kSoftware{"llvmpipe", "softpipe", "swrast", "swiftshader", "basic render driver"};
  return lower.empty() ||
         std::any_of(kSoftware.begin(), kSoftware.end(), [&](const char* name) { return lower.find(name) != std::string::npos; });
}

bool displayRendersInSoftware(GdkDisplay* display) {
  if (!display) return true;
  GError* raw = nullptr;
  auto context = GObjectPtr<GdkGLContext>::adopt(gdk_display_create_gl_context(display, &raw));
  GErrorPtr error(raw);
  if (!context) return true;
  // raw can be reused because it is still null after a successful creation, as GLib requires of an
  // error slot.
  if (!gdk_gl_context_realize(context.get(), &raw)) {
    GErrorPtr failed(raw);
    return true;
  }
  gdk_gl_context_make_current(context.get());
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const bool software = isSoftwareRenderer(renderer ? renderer : "");
  gdk_gl_context_clear_current();
  return software;
}

Drawing chooseDrawing(GdkDisplay* display) {
  if (!displayRendersInSoftware(display)) return Drawing::Gpu;
  // FALSE keeps a GSK_RENDERER that is already set; the answer is Cpu all the same.
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  return Drawing::Cpu;
}

}  // namespace iw
