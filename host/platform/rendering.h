#pragma once
// How the window and the web view draw. Where OpenGL runs in software (a
// virtual display, a machine without a GPU driver) every composited frame is
// rasterised by the CPU through GL emulation, which costs the window and the
// page far more than drawing with the CPU directly: typed keys then wait for
// frames. There both draw without GL.
#include <gtk/gtk.h>

#include <string_view>

namespace iw {

enum class Drawing { Gpu, Cpu };

// Whether an OpenGL renderer string names a software rasteriser.
[[nodiscard]] bool isSoftwareRenderer(std::string_view glRenderer);

// Whether the display's OpenGL is software, or missing. Main thread, once
// GTK has opened the display.
[[nodiscard]] bool displayRendersInSoftware(GdkDisplay* display);

// How to draw on the display. For Cpu the window's renderer becomes cairo,
// unless the user chose one (GSK_RENDERER). Before the first window.
[[nodiscard]] Drawing chooseDrawing(GdkDisplay* display);

}  // namespace iw
