// The dialogs of the range in use.
#include "viewer/forms/range_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/qt/form_parts.h"
#include "platform/qt/latin1.h"
#include "platform/user_prompts.h"

namespace krv::view {

using platform::FitLabels;
using platform::FitTitle;
using platform::FromBytes;
using platform::Place;
using platform::ToBytes;

// Builds a fixed-size dialog whose parts sit at absolute coordinates through Place. FitLabels runs
// last, after every label exists, so it can take all of them into account.
TDensityDlg::TDensityDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("DensityDlg");
  setWindowTitle("Point density in range for DSF or plotting:");
  setFixedSize(358, 131);
  Place(new QLabel("Number of  points used in range is based", this), "Label1", 8, 8, 340);
  Place(new QLabel("on  use factor of using every ", this), "Label2", 8, 28, 190);
  edit1_ = Place(new QLineEdit(this), "Edit1", 200, 26, 73);
  Place(new QLabel("point.", this), "Label5", 280, 28, 60);
  // Left blank here. FormActivate fills it with the limit text for the range being edited, and
  // refits afterwards.
  label3_ = Place(new QLabel(" ", this), "Label3", 8, 52, 340);
  Place(new QLabel("To obtain closer-spaced points than this reduce the range of _T.", this),
        "Label4", 8, 72, 345);
  auto* ok = Place(new QPushButton("OK", this), "Button1", 90, 98, 75);
  auto* cancel = Place(new QPushButton("Cancel", this), "Button2", 190, 98, 75);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &TDensityDlg::Button1Click);
  connect(cancel, &QPushButton::clicked, this, &TDensityDlg::Button2Click);
  FitLabels(this);
}

// Must run before the dialog is shown. It stores the minimum that Button1Click checks against. It
// also presets chosen_ to the range's current density, so Cancel leaves that value in place.
void TDensityDlg::FormActivate(const TimeRange& range) {
  minDensity_ = range.minDensity;
  chosen_ = range.density;
  edit1_->setText(QString::number(range.density));
  label3_->setText(FromBytes(DensityLimitText(range.minDensity)));
  // Label3's new text can be longer than the blank it replaced, so the labels are fitted again.
  FitLabels(this);
}

// The entry is checked against the minimum stored by FormActivate. A rejected entry beeps and
// keeps the dialog open, with chosen_ unchanged.
void TDensityDlg::Button1Click() {
  std::optional<int32_t> d = ParseDensityEntry(ToBytes(edit1_->text()), minDensity_);
  if (!d) {
    platform::Prompts().Beep();
    return;
  }
  chosen_ = *d;
  accept();
}

void TDensityDlg::Button2Click() { reject(); }

// A dialog of the main window, so it stays above it (the main window raises
// it again above a plot brought to the front) and never above other
// programs.
TTimeChgDlg::TTimeChgDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("TimeChgDlg");
  setWindowTitle("_T  Range Change:");
  setFixedSize(205, 54);
  // Non-modal, so the user can still work in the other windows while the prompt shows.
  setModal(false);
  auto* label1 = new QLabel("Move to UPPER   _T, then click:", this);
  QFont f = label1->font();
  f.setPointSize(10);
  label1->setFont(f);  // before its place, which takes the font's height
  label1_ = Place(label1, "Label1", 8, 4, 195);
  auto* ok = Place(new QPushButton("OK", this), "Button1", 24, 26, 75);
  auto* cancel = Place(new QPushButton("Cancel", this), "Button2", 112, 26, 75);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &TTimeChgDlg::Ok);
  connect(cancel, &QPushButton::clicked, this, &TTimeChgDlg::Cancelled);
  // Wide enough for either prompt, so that neither is cut.
  SetPrompt(false);
  FitLabels(this);
  // The label ends up showing the UPPER prompt, after being sized with the LOWER one.
  SetPrompt(true);
  FitTitle(this);
}

// Only the text changes. The label's width stays the one fitted in the constructor for both
// prompts.
void TTimeChgDlg::SetPrompt(bool upper) {
  label1_->setText(upper ? "Move to UPPER   _T, then click:" : "Move to LOWER   _T, then click:");
}

}  // namespace krv::view
