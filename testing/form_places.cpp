// Where a program's controls lie in its windows, asked of the same form built offscreen.
#include "testing/form_places.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QWidget>

#include <stdexcept>

#include "testing/x_clipboard.h"

namespace krv::testing {

namespace {

// Applies the layouts of `w` and of everything inside it, outer first, so
// that each inner one lays out in the size the outer one gave it.
void ApplyLayouts(QWidget* w) {
  // Polishing first gives the widget the style and font that its layout's size hints depend on, so
  // sizes come out as in the running program.
  w->ensurePolished();
  if (QLayout* l = w->layout()) l->activate();
  // Child windows such as dialogs are skipped: they have geometry of their own, not a place in
  // this window.
  for (QObject* child : w->children())
    if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow()) ApplyLayouts(cw);
}

// A caption as shown: without the '&' that marks its letter ("&&" is one '&').
QString Shown(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // "&File" gives "File", "Print && go" gives "Print & go"; a '&' at the very end is kept as it
    // stands.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The letter that '&' marks in a caption, lower case; empty where none.
QString Letter(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    // "&Load" gives "l"; a "&&" pair is stepped over as a literal '&', so "Print && go" has no
    // letter.
    if (text[i + 1] != '&') return text[i + 1].toLower();
    ++i;
  }
  return {};
}

}  // namespace

QApplication& OffscreenApplication() {
  // Only one QApplication can exist per process, so any already made is reused.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  // The platform must be chosen before the QApplication is built, or it would try to open a
  // display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static because QApplication keeps referring to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "real-input-test";
  static char* argv[] = {name, nullptr};
  return *new QApplication(argc, argv);  // lives as long as the test process
}

Rect PlaceOf(QWidget& form, const QString& objectName) {
  QWidget* top = form.window();
  ApplyLayouts(top);
  auto* w = top->findChild<QWidget*>(objectName);
  if (!w)
    throw std::runtime_error("PlaceOf: " + top->objectName().toStdString() + " has no control " +
                             objectName.toStdString());
  // A child of a form never shown is hidden too; only one hidden by an explicit hide or
  // setVisible(false) is refused.
  if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
    throw std::runtime_error("PlaceOf: " + objectName.toStdString() + " is hidden");
  // The offset from the top-level widget's own origin, which is the client area's corner.
  const QPoint at = w->mapTo(top, QPoint(0, 0));
  return {at.x(), at.y(), w->width(), w->height()};
}

Point CenterOf(QWidget& form, const QString& objectName) {
  return PlaceOf(form, objectName).Center();
}

Rect PlaceOfButton(QWidget& form, const QString& caption) {
  QWidget* top = form.window();
  QAbstractButton* found = nullptr;
  for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
    // findChildren also finds buttons in the form's child windows; those are left out.
    if (Shown(b->text()) != caption || b->window() != top) continue;
    if (found)
      throw std::runtime_error("PlaceOfButton: " + top->objectName().toStdString() + " has two buttons \"" +
                               caption.toStdString() + "\"");
    found = b;
  }
  if (!found)
    throw std::runtime_error("PlaceOfButton: " + top->objectName().toStdString() + " has no button \"" +
                             caption.toStdString() + "\"");
  // The button is looked up again by its object name so that layouts are applied as for any
  // control.
  return PlaceOf(form, found->objectName());
}

Point CenterOfButton(QWidget& form, const QString& caption) { return PlaceOfButton(form, caption).Center(); }

std::string MenuKeys(QWidget& form, const QString& menu, const QString& item) {
  QMenuBar* bar = form.window()->findChild<QMenuBar*>();
  QMenu* found = nullptr;
  if (bar)
    for (QAction* a : bar->actions())
      if (a->menu() && Shown(a->text()) == menu) found = a->menu();
  const std::string where = form.window()->objectName().toStdString();
  if (!found || Letter(found->title()).isEmpty())
    throw std::runtime_error("MenuKeys: " + where + " has no menu \"" + menu.toStdString() +
                             "\" with a letter");
  std::string keys = "alt+" + Letter(found->title()).toStdString();
  int downs = 0;
  for (QAction* a : found->actions()) {
    // Disabled items still count, since they are neither separators nor hidden: "Print && go"
    // under Load and Attach gives two Downs.
    if (a->isSeparator() || !a->isVisible()) continue;
    if (Shown(a->text()) == item) {
      const QString letter = Letter(a->text());
      if (!letter.isEmpty()) return keys + " " + letter.toStdString();
      for (int i = 0; i < downs; ++i) keys += " Down";
      return keys + " Return";
    }
    ++downs;
  }
  throw std::runtime_error("MenuKeys: the menu \"" + menu.toStdString() + "\" of " + where +
                           " has no command \"" + item.toStdString() + "\"");
}

std::string CopyMessageText(XSession& x, Window box, const std::string& expected) {
  // The same box offscreen says where its text starts.
  QMessageBox same(QMessageBox::Information, QString(), QString::fromStdString(expected));
  // Qt's message box names its text label "qt_msgbox_label"; the same text gives the same label
  // size and place.
  const Rect text = PlaceOf(same, "qt_msgbox_label");
  // A few pixels inside the label's corner, so the click lands on the text and gives it the focus.
  x.Click(box, {text.x + 4, text.y + 6});
  x.Key(box, "ctrl+a ctrl+c");
  return ClipboardText(x);
}

std::string CopyMessageAndAnswer(XSession& x, Window box, const std::string& expected) {
  const std::string said = CopyMessageText(x, box, expected);
  x.Key(box, "Return");
  x.WaitUntilGone(box);
  return said;
}

}  // namespace krv::testing
