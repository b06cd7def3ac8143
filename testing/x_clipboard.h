// What a program put on the clipboard of a test's display, as another
// program pasting it would get it: for texts a person copies out of a
// window (a message box's, after a click into it and Ctrl+A Ctrl+C).
#pragma once

#include <chrono>
#include <string>

#include "testing/x_session.h"

namespace krv::testing {

// The clipboard's text (UTF-8) on the display of `x`; "" when nobody owns
// the clipboard or its owner gives no text within `timeout`.
std::string ClipboardText(const XSession& x, std::chrono::milliseconds timeout = 5s);

// The text window `w` shows, as a person copies it out: the window
// activated, a click into the middle of its client area, Ctrl+A, Ctrl+C,
// then the clipboard. A click a little lower undoes the selection after,
// so that the next copy's click is no double click (which would select a
// word).
std::string CopyWindowText(XSession& x, Window w);

}  // namespace krv::testing
