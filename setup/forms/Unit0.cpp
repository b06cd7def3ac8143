// TForm0: the installer's main window and its install sequence.
#include "setup/forms/Unit0.h"

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPushButton>

#include "platform/qt/form_parts.h"
#include "platform/user_prompts.h"
#include "setup/install_steps.h"

namespace pf = krv::platform;
namespace st = krv::setup;

// The place of a label of the window: one below the other, at `y`.
static QRect LabelRow(int y) { return QRect(24, y, 514, 22); }

// Builds the window at fixed pixel places and keeps `mainDir_`, the directory that every install
// step in Button1Click works in.
TForm0::TForm0(const std::string& mainDir, QWidget* parent) : QWidget(parent), mainDir_(mainDir) {
  setObjectName("Form0");
  setWindowTitle("Kravenor Setup");
  setGeometry(326, 115, 562, 342);
  Label1 = pf::MakeLabel(this, "Label1", "Kravenor numerical modelling package", LabelRow(16));
  Label8 = pf::MakeLabel(this, "Label8",
                         "Copyright (c) the Kravenor developers. All rights reserved.",
                         LabelRow(40));
  Label2 = pf::MakeLabel(this, "Label2", "Setup--Kravenor 6.04", LabelRow(80));
  // The title gets a font four points larger and bold; the geometry is then set again, 30 pixels
  // high at y 76, because LabelRow's 22-pixel row would be too short for the larger font.
  QFont big = Label2->font();
  big.setPointSize(big.pointSize() + 4);
  big.setBold(true);
  Label2->setFont(big);
  Label2->setGeometry(24, 76, 514, 30);
  Label5 = pf::MakeLabel(this, "Label5",
                         "Free Pascal 3.2.2 is required (the Debian package fp-compiler).",
                         LabelRow(124));
  // Label3 starts empty and FormActivate fills it each time the window is shown; word wrap and a
  // 44-pixel height give the long text room for two lines.
  Label3 = pf::MakeLabel(this, "Label3", "", LabelRow(156));
  Label3->setWordWrap(true);
  Label3->setGeometry(24, 156, 514, 44);
  Button1 = new QPushButton("Continue with Installation", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(64, 248, 200, 36);
  Button2 = new QPushButton("Cancel", this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(328, 248, 160, 36);
  // Return presses the button that has the focus, as in the dialogs.
  Button1->setAutoDefault(true);
  Button2->setAutoDefault(true);
  connect(Button1, &QPushButton::clicked, this, &TForm0::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm0::Button2Click);
  setTabOrder(Button1, Button2);
  Button1->setFocus();
}

// Either dialog may be null, and Button1Click then skips it. They are only shown if this is called
// before Continue is clicked.
void TForm0::SetForms(QDialog* form1, QDialog* fpcFrm) {
  form1_ = form1;
  fpcFrm_ = fpcFrm;
}

// The base class handles the event first; FormActivate then runs on every show, so Label3's text
// and Button1's focus are set again each time.
void TForm0::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormActivate();
}

void TForm0::FormActivate() {
  Label3->setText("You have already chosen a main directory for Kravenor when it was uncompressed");
  Button1->setFocus();
}

// Runs in a fixed order: program files, then the two dialogs one after the other, then the
// optional examples. If the program files fail, the window closes without showing the dialogs or
// offering the examples.
void TForm0::Button1Click() {
  if (!st::InstallProgramFiles(mainDir_)) {
    pf::Prompts().ShowMessage("File missing or other problem");
    close();
    return;
  }
  if (form1_) form1_->exec();
  if (fpcFrm_) fpcFrm_->exec();
  if (pf::Prompts().Confirm("Install Example Problems?")) {
    std::vector<std::string> kept;
    // A failure here does not stop the sequence: the kept list, which can still hold names found
    // before the failing directory, and "Finished" are still shown.
    if (!st::InstallExamples(mainDir_, &kept))
      pf::Prompts().ShowMessage("Example file missing or other problem");
    // A modeller's own files, all in one message.
    if (!kept.empty()) pf::Prompts().ShowMessage(st::KeptFilesMessage(kept, mainDir_));
  }
  pf::Prompts().ShowMessage("Finished");
  close();
}

void TForm0::Button2Click() { close(); }
