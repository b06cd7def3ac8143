// The clipboard's text, asked of its owner as any pasting program asks it.
#include "testing/x_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <climits>

namespace krv::testing {

// Opens a connection of its own to the session's display and an unmapped 1x1 window. It asks the
// CLIPBOARD's owner to convert the clipboard to UTF8_STRING into the window's property KRV_PASTED,
// then waits for the SelectionNotify that answers. Every path after the window is made destroys it
// and closes the connection.
std::string ClipboardText(const XSession& x, std::chrono::milliseconds timeout) {
  ::Display* d = XOpenDisplay(x.Display().c_str());
  if (!d) return "";
  ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom into = XInternAtom(d, "KRV_PASTED", False);
  XConvertSelection(d, clipboard, utf8, into, w, CurrentTime);
  XFlush(d);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (bool answered = false; !answered;) {
    // Events Xlib has already queued would not wake poll, so they are drained before each wait.
    while (!answered && XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != SelectionNotify) continue;
      answered = true;
      // No property means the owner refused or there is no owner: the text stays "".
      if (e.xselection.property == None) break;
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      // Deleting the property as it is read, and asking for LONG_MAX / 4 32-bit units, takes it
      // whole; only 8-bit data counts as text.
      if (XGetWindowProperty(d, w, into, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &items,
                             &after, &data) == Success &&
          data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), items);
      if (data) XFree(data);
    }
    if (answered) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, int(left.count()));
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return text;
}

std::string CopyWindowText(XSession& x, Window w) {
  const Rect c = x.ClientArea(w);
  x.Activate(w);
  // For a 400x300 client area the clicks land at (200,150) and then at (200,180).
  x.Click(w, {c.width / 2, c.height / 2});
  x.Key(w, "ctrl+a ctrl+c");
  const std::string text = ClipboardText(x);
  x.Click(w, {c.width / 2, c.height / 2 + 30});
  return text;
}

}  // namespace krv::testing
