/* Prints the text on the X clipboard (the CLIPBOARD selection as
 * UTF8_STRING), so that a test can see what the app copied.
 *
 *   iw_smoke_clipboard_text
 *
 * Exits 0 with the text on standard output, 1 when nobody owns the clipboard
 * or the owner does not answer within 5 seconds, 2 without a display. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <sys/select.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "clipboard_text: cannot open the display\n");
    return 2;
  }
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom target = XInternAtom(display, "IW_CLIPBOARD_TEXT", False);
  if (XGetSelectionOwner(display, clipboard) == None) {
    fprintf(stderr, "clipboard_text: nobody owns the clipboard\n");
    return 1;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(display, clipboard, utf8, target, window, CurrentTime);
  XFlush(display);
  int fd = ConnectionNumber(display);
  for (int waited = 0; waited < 50;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != SelectionNotify) continue;
      if (event.xselection.property == None) {
        fprintf(stderr, "clipboard_text: the owner has no text\n");
        return 1;
      }
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = NULL;
      XGetWindowProperty(display, window, target, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after,
                         &data);
      if (data) {
        fwrite(data, 1, count, stdout);
        XFree(data);
      }
      XCloseDisplay(display);
      return 0;
    }
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    struct timeval tv = {0, 100000};
    if (select(fd + 1, &fds, NULL, NULL, &tv) == 0) ++waited;
  }
  fprintf(stderr, "clipboard_text: no answer from the clipboard owner\n");
  return 1;
}
