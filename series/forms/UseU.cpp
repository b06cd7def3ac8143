// The row-use limits dialog.
#include "series/forms/UseU.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "platform/qt/form_parts.h"
#include "platform/qt/latin1.h"
#include "series/worksheet_dialogs.h"

namespace krv::series {

using platform::AddLabelledEdit;
using platform::AddOkCancel;
using platform::RunModal;

TUseDlg::TUseDlg(WorksheetState& sheet, QWidget* parent) : QDialog(parent), sheet_(sheet) {
  setObjectName("UseDlg");
  setWindowTitle("Change Row Use limits");
  auto* grid = new QGridLayout(this);
  Edit1 = AddLabelledEdit(this, grid, "From:", "Edit1");
  Edit2 = AddLabelledEdit(this, grid, "To:", "Edit2");
  AddOkCancel(this, grid, "Button1", "Button2", &Button1, &Button2);
  connect(Button1, &QPushButton::clicked, this, &TUseDlg::Button1Click);
}

// Refills the edits from the sheet before each modal run, so they show the current limits rather
// than text left from an earlier, cancelled run.
bool TUseDlg::EditLimits() {
  FormActivate();
  return RunModal(this);
}

// Selecting all of "From" lets typing replace the low limit at once.
void TUseDlg::FormActivate() {
  Edit1->setText(platform::FromBytes(RowUseText(sheet_.RowUseLow)));
  Edit2->setText(platform::FromBytes(RowUseText(sheet_.RowUseHigh)));
  Edit1->setFocus();
  Edit1->selectAll();
}

// The dialog closes only when RowUseAccept takes both texts; on a refusal it stays open with the
// typed text.
void TUseDlg::Button1Click() {
  if (RowUseAccept(sheet_, platform::ToBytes(Edit1->text()), platform::ToBytes(Edit2->text()))) accept();
}

}  // namespace krv::series
