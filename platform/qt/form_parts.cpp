// The pieces the forms are built of.
#include "platform/qt/form_parts.h"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace krv::platform {

// The text is taken as Latin-1, and the object name is set exactly as given, so an empty name
// stays empty.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(name);
  return l;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, QPoint at, int minWidth) {
  QLabel* l = MakeLabel(parent, name, text);
  l->move(at);
  if (minWidth > 0) l->setMinimumWidth(minWidth);
  return l;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const QRect& where) {
  QLabel* l = MakeLabel(parent, name, text);
  l->setGeometry(where);
  return l;
}

// Labels only ever grow, to at least their size hint. The dialog's width becomes the greatest
// right edge of any label plus an 8-pixel margin, or stays as it is if it is already wider. A
// label at x 300 that needs 150 pixels asks for 458. The height is left unchanged.
void FitLabels(QDialog* dialog) {
  int width = dialog->width();
  for (QLabel* l : dialog->findChildren<QLabel*>()) {
    QSize need = l->sizeHint();
    l->resize(std::max(l->width(), need.width()), std::max(l->height(), need.height()));
    width = std::max(width, l->x() + l->width() + 8);
  }
  dialog->setFixedSize(width, dialog->height());
}

namespace {
// What a title bar holds beside the title: the window's icon, three
// buttons and the gaps between them (about 100 pixels under openbox).
constexpr int kTitleBarChrome = 112;
}  // namespace

void FitTitle(QDialog* dialog) {
  QFont bold = dialog->font();
  bold.setBold(true);
  // Example: a title 240 pixels wide in bold needs 352 pixels, and the dialog is widened only when
  // it is narrower than that.
  int need = QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + kTitleBarChrome;
  if (need > dialog->width()) dialog->setFixedSize(need, dialog->height());
}

QLineEdit* AddLabelledEdit(QDialog* dialog, QGridLayout* grid, const char* label,
                           const char* editName, int maxLength, QLabel** labelOut) {
  // The label and the edit go into a new row at index rowCount(), with the label in column 0 and
  // the edit in column 1.
  int row = grid->rowCount();
  // The label gets an empty object name; the caller reaches it through labelOut.
  QLabel* l = MakeLabel(dialog, "", label);
  auto* e = new QLineEdit(dialog);
  e->setObjectName(editName);
  // A maxLength of zero or less leaves the toolkit's own limit in place.
  if (maxLength > 0) e->setMaxLength(maxLength);
  grid->addWidget(l, row, 0);
  grid->addWidget(e, row, 1);
  if (labelOut) *labelOut = l;
  return e;
}

void AddOkCancel(QDialog* dialog, QGridLayout* grid, const char* okName, const char* cancelName,
                 QPushButton** ok, QPushButton** cancel) {
  auto* row = new QHBoxLayout;
  *ok = new QPushButton("OK", dialog);
  (*ok)->setObjectName(okName);
  (*ok)->setDefault(true);
  *cancel = new QPushButton("Cancel", dialog);
  (*cancel)->setObjectName(cancelName);
  row->addStretch();
  row->addWidget(*ok);
  row->addWidget(*cancel);
  // The row spans both grid columns, and the stretch added first pushes the two buttons to the
  // right edge.
  grid->addLayout(row, grid->rowCount(), 0, 1, 2);
  // Only Cancel is wired to the dialog; OK's clicked signal is left for the caller to connect.
  QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

bool RunModal(QDialog* dialog) { return dialog->exec() == QDialog::Accepted; }

}  // namespace krv::platform
