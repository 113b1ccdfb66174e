/* Asks a window to close the way a window manager does (ICCCM: a
 * WM_PROTOCOLS client message carrying WM_DELETE_WINDOW). The smoke test has
 * no window manager, and xdotool can only destroy or kill windows, which
 * would skip the application's own close handling.
 *
 *   iw_smoke_wm_close WINDOW-ID
 *
 * Exits 0 once the message is sent, 1 when the window does not take part in
 * WM_DELETE_WINDOW, 2 on bad usage or no display. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static int offersDeleteWindow(Display* display, Window window, Atom deleteWindow) {
  Atom* protocols = NULL;
  int count = 0;
  int found = 0;
  if (!XGetWMProtocols(display, window, &protocols, &count)) return 0;
  for (int i = 0; i < count; ++i)
    if (protocols[i] == deleteWindow) found = 1;
  XFree(protocols);
  return found;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
    return 2;
  }
  char* end = NULL;
  Window window = (Window)strtoul(argv[1], &end, 0);
  if (!end || *end != '\0' || window == 0) {
    fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[1]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    return 2;
  }
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (!offersDeleteWindow(display, window, deleteWindow)) {
    fprintf(stderr, "%s: window 0x%lx does not offer WM_DELETE_WINDOW\n", argv[0], (unsigned long)window);
    XCloseDisplay(display);
    return 1;
  }
  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)deleteWindow;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
