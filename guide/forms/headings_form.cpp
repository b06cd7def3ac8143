// The headings index windows: the list and its search box.
#include "guide/forms/headings_form.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "guide/headings.h"
#include "platform/qt/latin1.h"
#include "platform/qt/wait_cursor.h"

namespace gd = krv::guide;
namespace pf = krv::platform;

// A read-only list of the source's headings that can be scrolled sideways. A double-click in it
// jumps to the heading in the source memo.
TE3::TE3(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("E3");
  setWindowTitle("Procedures and Functions");
  resize(816, 153);
  M3 = new gd::Memo(this);
  M3->setObjectName("M3");
  M3->setReadOnly(true);
  M3->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(M3);
  connect(M3, &gd::Memo::DoubleClicked, this, &TE3::M3DblClick);
}

// Nothing happens until SetSourceMemo has given a source. The list is rebuilt from the memo's
// current text, not from the file.
void TE3::BuildHeadingsList() {
  if (!source_) return;
  pf::WaitCursor busy;
  gd::SetMemoText(M3, gd::BuildHeadingsList(gd::MemoText(source_)));
}

void TE3::M3DblClick() {
  if (!source_) return;
  // The heading is found from the position of the double-click's selection start; when no line
  // comes back, nothing is selected.
  auto line = gd::HeadingJumpLine(gd::MemoText(M3), gd::MemoSelStart(M3));
  if (!line) return;
  // Selects three characters at the start of the heading's line in the source, then brings that
  // memo forward.
  gd::SelectInMemo(source_, gd::LineStart(gd::MemoText(source_), *line), 3);
  source_->activateWindow();
  source_->setFocus();
}

TSHFrm::TSHFrm(TE3* list, QWidget* parent)
    : QWidget(parent, Qt::Dialog), list_(list) {
  setObjectName("SHFrm");
  setWindowTitle("Search Headigs");
  setFixedSize(260, 72);
  Sval = new QLineEdit(this);
  Sval->setObjectName("Sval");
  Sval->setGeometry(8, 8, 244, 23);
  cButton = new QPushButton("Clear entry", this);
  cButton->setObjectName("cButton");
  cButton->setGeometry(8, 40, 100, 25);
  cButton->setAutoDefault(false);
  // Every edit of the entry searches again, so the match follows the typing.
  connect(Sval, &QLineEdit::textChanged, this, &TSHFrm::SvalChange);
  connect(cButton, &QPushButton::clicked, this, &TSHFrm::cButtonClick);
}

void TSHFrm::SearchHeadings() {
  const std::string search = pf::ToBytes(Sval->text());
  // The selection length is the search text's byte count, so the whole match is marked.
  if (auto hit = gd::SearchHeadings(gd::MemoText(list_->M3), search, lastHit_))
    gd::SelectInMemo(list_->M3, *hit, search.size());
}

void TSHFrm::SvalChange() { SearchHeadings(); }

void TSHFrm::cButtonClick() { Sval->clear(); }

// Closing empties the entry, so the next opening starts blank. Clearing also fires textChanged,
// which runs a search with empty text.
void TSHFrm::closeEvent(QCloseEvent* event) {
  Sval->clear();
  QWidget::closeEvent(event);
}

// Escape without modifiers closes the box, and with it clears the entry.
void TSHFrm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}
