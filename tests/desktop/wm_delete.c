/* oryxdesk-wm-delete: asks a window to close the way a window manager
 * does, with a WM_DELETE_WINDOW client message (xdotool has no such
 * command).
 *
 *   oryxdesk-wm-delete WINDOW_ID
 *
 * WINDOW_ID is decimal or 0x-hexadecimal (as xdotool prints it). Exit
 * codes: 0 sent; 1 no display or the window does not take
 * WM_DELETE_WINDOW; 2 usage. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: oryxdesk-wm-delete WINDOW_ID\n");
    return 2;
  }
  char* end = NULL;
  const Window window = (Window)strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0') {
    fprintf(stderr, "oryxdesk-wm-delete: no window id: %s\n", argv[1]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "oryxdesk-wm-delete: cannot open the display\n");
    return 1;
  }
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Atom* taken = NULL;
  int count = 0;
  int supported = 0;
  if (XGetWMProtocols(display, window, &taken, &count)) {
    for (int i = 0; i < count; ++i) supported |= taken[i] == delete_window;
    XFree(taken);
  }
  if (!supported) {
    fprintf(stderr, "oryxdesk-wm-delete: window %s does not take WM_DELETE_WINDOW\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)delete_window;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
