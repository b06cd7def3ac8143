// Where a program's controls lie in its windows, for real clicks: the test
// builds the same form in its own process, offscreen, and asks it. Forms
// place their controls at the positions they are given, and where a layout
// places them it does so alike here and in the running program (same fonts,
// same style), so the place holds for the real window's client area.
//
//   krv::testing::OffscreenApplication();
//   TForm0 form(mainDir);                               // not shown
//   krv::testing::Point at = krv::testing::CenterOf(form, "Button2");
//   x.Click(window, at);
#pragma once

#include <QString>
#include <string>

#include "testing/x_session.h"

class QApplication;
class QWidget;

namespace krv::testing {

// The application of the test process (offscreen), made on the first call.
QApplication& OffscreenApplication();

// The rectangle of the control named `objectName` (its Qt object name: the
// component name, "Button1") relative to the client area of `form`, the
// top-level window it is in. Layouts are applied first, top down. Throws if
// `form` has no such visible-by-design control.
Rect PlaceOf(QWidget& form, const QString& objectName);
Point CenterOf(QWidget& form, const QString& objectName);

// The same, for the button that shows `caption` (its text without the '&'
// of its letter), as a document names it. Throws if `form` has none, or two.
Rect PlaceOfButton(QWidget& form, const QString& caption);
Point CenterOfButton(QWidget& form, const QString& caption);

// The keys that run a menu command as a person does by keyboard: Alt and
// the letter of the menu titled `menu` in `form`'s menu bar, then the
// command's letter, or Down to it and Return where it has none (the items
// above it enabled then). Captions without the '&'. Throws if there is no
// such menu or command.
std::string MenuKeys(QWidget& form, const QString& menu, const QString& item);

// The text of the message box `box` as a person copies it: a click into its
// text, Ctrl+A, Ctrl+C, then the clipboard (testing/x_clipboard.h). The box
// stays up. `expected` is the text it should show, which places the click.
std::string CopyMessageText(XSession& x, Window box, const std::string& expected);
// The same, then the box answered with Return; returns once it has gone.
std::string CopyMessageAndAnswer(XSession& x, Window box, const std::string& expected);

}  // namespace krv::testing
