// Plotvane's main window.
#include "viewer/forms/Plotvane1.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include "platform/qt/form_parts.h"
#include "platform/qt/latin1.h"
#include "platform/qt/wait_cursor.h"
#include "platform/text.h"
#include "platform/user_prompts.h"
#include "viewer/forms/XSelect.h"
#include "viewer/forms/range_dialogs.h"
#include "viewer/forms/ttr_root_dlg.h"
#include "viewer/file_dialogs.h"
#include "viewer/save_to_dsf.h"
#include "viewer/forms/up_down.h"

namespace krv::view {

using platform::FromBytes;
using platform::MakeLabel;
using platform::Prompts;

// Courier New at the given size; the TypeWriter hint asks the font matcher for a fixed-pitch face
// when Courier New itself is not installed, so the display lines keep their columns.
static QFont CourierNew(int points) {
  QFont f("Courier New", points);
  f.setStyleHint(QFont::TypeWriter);
  return f;
}

// Builds menus and controls first, then the dialogs and the plot windows, and calls FormCreate
// last: it refreshes the display lines, so the labels and buttons that BuildControls makes must
// already exist.
TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setObjectName("Form1");
  setWindowTitle("Plotvane");
  resize(657, 656);
  BuildMenus();
  BuildControls();
  timeChgDlg_ = new TTimeChgDlg(this);
  connect(timeChgDlg_, &TTimeChgDlg::Ok, this, &TForm1::TimeChgOk);
  connect(timeChgDlg_, &TTimeChgDlg::Cancelled, this, &TForm1::TimeChgCancel);
  densityDlg_ = new TDensityDlg(this);
  rootDlg_ = new TTTRrootF(this);
  // The six plot windows are made here once and then reused: TogglePlotForLine takes a free one
  // through its inUse flag and PlotClosed frees it again. Each starts 12 pixels below the one
  // before, at tops 86, 98, ... 146.
  for (int i = 0; i < kPlotWindows; ++i) {
    auto* frm = new TPlotFrm(shared_, this);
    frm->setObjectName("PlotFrm" + QString::number(i + 1));
    frm->move(0, 74 + 12 * (i + 1));
    connect(frm, &TPlotFrm::Closed, this, &TForm1::PlotClosed);
    // A plot brought to the front keeps the range dialog above it.
    connect(frm, &TPlotFrm::Activated, this, [this] {
      if (timeChgDlg_->isVisible()) timeChgDlg_->raise();
    });
    plots_[size_t(i)] = frm;
  }
  FormCreate();
}

// Adds a menu item with its object name and its enabled state; the caller connects its handler.
QAction* TForm1::AddItem(QMenu* menu, const char* name, const char* text, bool enabled) {
  QAction* a = menu->addAction(text);
  a->setObjectName(name);
  a->setEnabled(enabled);
  return a;
}

// Commands that need an attached file start disabled, the View menu as a whole too, and
// SetAttachedCommands switches them together. DisplayAdd, TogglePlots and TilePlots sit on the bar
// itself and are also added to the window, which carries their F4, F6 and F12 shortcuts.
void TForm1::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu("&File");
  file->setObjectName("File1");
  connect(AddItem(file, "AttachTTR1", "&Attach TTR", true), &QAction::triggered, this,
          &TForm1::AttachTTR1Click);
  reAttach1_ = AddItem(file, "ReAttach1", "ReAttach TTR", false);
  connect(reAttach1_, &QAction::triggered, this, &TForm1::ReAttach1Click);
  savetoDSF1_ = AddItem(file, "SavetoDSF1", "Save  DSF actual indices", false);
  connect(savetoDSF1_, &QAction::triggered, this, &TForm1::SavetoDSF1Click);
  saveDSFat0index1_ = AddItem(file, "SaveDSFat0index1", "Save DSF transf indices", false);
  connect(saveDSFat0index1_, &QAction::triggered, this, &TForm1::SaveDSFat0index1Click);
  saveTXT1_ = AddItem(file, "SaveTXT1", "SaveText", false);
  connect(saveTXT1_, &QAction::triggered, this, &TForm1::SaveTXT1Click);
  print1_ = AddItem(file, "Print1", "Print graphs", false);
  connect(print1_, &QAction::triggered, this, &TForm1::Print1Click);
  copyTruncating1_ = AddItem(file, "CopyTruncatingAfterCurrentPosition1",
                             "Copy Truncating After Current Position", false);
  connect(copyTruncating1_, &QAction::triggered, this,
          &TForm1::CopyTruncatingAfterCurrentPosition1Click);
  connect(AddItem(file, "Quit1", "Quit", true), &QAction::triggered, this, &TForm1::Quit1Click);

  displayAdd1_ = bar->addAction("&DisplayAdd");
  displayAdd1_->setObjectName("DisplayAdd1");
  displayAdd1_->setShortcut(Qt::Key_F4);
  displayAdd1_->setEnabled(false);
  addAction(displayAdd1_);
  connect(displayAdd1_, &QAction::triggered, this, &TForm1::DisplayAdd1Click);

  view1_ = bar->addMenu("&View");
  view1_->setObjectName("View1");
  connect(AddItem(view1_, "RestrictTrange1", "&Restrict _T range", true), &QAction::triggered,
          this, &TForm1::RestrictTrange1Click);
  connect(AddItem(view1_, "UnrestrictTrange1", "&Unrestrict _T range", true),
          &QAction::triggered, this, &TForm1::UnrestrictTrange1Click);
  connect(AddItem(view1_, "Changepointdensity1", "&View/change point density details", true),
          &QAction::triggered, this, &TForm1::Changepointdensity1Click);
  view1_->menuAction()->setEnabled(false);

  // Checked means the plots are shown; TogglePlotsF61Click keeps the check equal to !plotsHidden_.
  togglePlots_ = bar->addAction("TogglePlots F6");
  togglePlots_->setObjectName("TogglePlotsF61");
  togglePlots_->setShortcut(Qt::Key_F6);
  togglePlots_->setCheckable(true);
  togglePlots_->setChecked(true);
  addAction(togglePlots_);
  connect(togglePlots_, &QAction::triggered, this, &TForm1::TogglePlotsF61Click);
  QAction* dropAll = bar->addAction("Drop All");
  dropAll->setObjectName("DropAll1");
  connect(dropAll, &QAction::triggered, this, &TForm1::DropAll1Click);

  QMenu* window = bar->addMenu("Window");
  window->setObjectName("Window1");
  connect(AddItem(window, "Align1", "Align", true), &QAction::triggered, this,
          &TForm1::Align1Click);
  connect(AddItem(window, "Cascade1", "Cascade", true), &QAction::triggered, this,
          &TForm1::Cascade1Click);
  // Rescale has no handler of its own: RescaleOrRepaint reads its check when windows are tiled,
  // cascaded or aligned.
  rescale1_ = AddItem(window, "Rescale1", "Rescale", true);
  rescale1_->setCheckable(true);
  rescale1_->setChecked(true);

  QAction* tile = bar->addAction("TilePlots F12");
  tile->setObjectName("TilePlotsF121");
  tile->setShortcut(Qt::Key_F12);
  addAction(tile);
  connect(tile, &QAction::triggered, this, &TForm1::TilePlotsF121Click);
  QAction* about = bar->addAction("About");
  about->setObjectName("About1");
  connect(about, &QAction::triggered, this, &TForm1::About1Click);
}

void TForm1::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName("Client");
  setCentralWidget(client);

  // Entry i is the handler of the button on display line i; each one passes its own line number to
  // TogglePlotForLine.
  void (TForm1::*clicks[kDisplayLines])() = {
      &TForm1::SBt0Click,  &TForm1::SBt1Click,  &TForm1::SBt2Click,  &TForm1::SBt3Click,
      &TForm1::SBt4Click,  &TForm1::SBt5Click,  &TForm1::SBt6Click,  &TForm1::SBt7Click,
      &TForm1::SBt8Click,  &TForm1::SBt9Click,  &TForm1::SBt10Click, &TForm1::SBt11Click,
      &TForm1::SBt12Click, &TForm1::SBt13Click, &TForm1::SBt14Click, &TForm1::SBt15Click};
  QFont bold = font();
  bold.setBold(true);
  // One label and one button per display line: DLine0 .. DLine15 and
  // SBt0 .. SBt15.
  for (int i = 0; i < kDisplayLines; ++i) {
    QString n = QString::number(i);
    auto* line = new QLabel(" ", client);
    line->setObjectName("DLine" + n);
    line->setFont(CourierNew(8));
    line->move(88, 77 + 21 * i);
    line->setMinimumWidth(520);
    dLines_[size_t(i)] = line;
    auto* b = new QPushButton(" ", client);
    b->setObjectName("SBt" + n);
    b->setGeometry(64, 77 + 21 * i, 17, 15);
    b->setFont(bold);
    // A clicked button does not take the focus, so the keys stay with the scroll bars, whose key
    // presses eventFilter handles.
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, clicks[i]);
    sbt_[size_t(i)] = b;
  }
  timeLbl_ = MakeLabel(client, "TimeLbl", "_T = 0", {240, 23}, 200);
  timeLbl_->setFont(CourierNew(9));
  atT_ = MakeLabel(client, "At_T", "at", {240, 45}, 200);
  tLowLbl_ = MakeLabel(client, "TLowLbl", " ", {8, 23}, 200);
  atLO_ = MakeLabel(client, "AtLO", " ", {8, 45}, 200);
  tHiLbl_ = MakeLabel(client, "THiLbl", " ", {456, 23}, 200);
  atHI_ = MakeLabel(client, "AtHI", " ", {456, 45}, 200);
  MakeLabel(client, "Label1", "ViewGraphs: F6", {8, 62}, 200)->setMinimumWidth(100);
  MakeLabel(client, "Label2", "TileGraphs: F12", {456, 62}, 200)->setMinimumWidth(100);

  // The bar has the range 0..0 until a file is attached. valueChanged and sliderReleased both lead
  // to TimeBarScroll: while the slider is down it only shows the time, and the release moves to
  // the step fully.
  timeBar_ = new QScrollBar(Qt::Horizontal, client);
  timeBar_->setObjectName("TimeBar");
  timeBar_->setGeometry(8, 2, 553, 17);
  timeBar_->setRange(0, 0);
  timeBar_->setPageStep(10);
  timeBar_->installEventFilter(this);
  connect(timeBar_, &QScrollBar::valueChanged, this, &TForm1::TimeBarScroll);
  connect(timeBar_, &QScrollBar::sliderReleased, this, &TForm1::TimeBarScroll);

  // The list's bar; resizeEvent keeps it against the client's right edge at full height.
  scrollBar1_ = new QScrollBar(Qt::Vertical, client);
  scrollBar1_->setObjectName("ScrollBar1");
  scrollBar1_->setRange(0, 0);
  scrollBar1_->setPageStep(14);
  scrollBar1_->installEventFilter(this);
  connect(scrollBar1_, &QScrollBar::valueChanged, this, &TForm1::ScrollBar1Scroll);

  upDown1_ = new UpDown(client);
  upDown1_->setObjectName("UpDown1");
  upDown1_->SetPosition(30);
  upDown1_->SetMinimum(0);
  upDown1_->setGeometry(568, 2, 40, 17);
  connect(upDown1_, &UpDown::Clicked, this, &TForm1::UpDown1Click);

  scrollBar1_->setFocus();
}

// Keeps the list bar at the client's right edge and the zoom arrows 8 pixels to its left; with a
// client 657 wide the bar lies at 640 and arrows 40 wide at 592.
void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  QWidget* client = centralWidget();
  scrollBar1_->setGeometry(client->width() - 17, 0, 17, client->height());
  upDown1_->move(client->width() - 17 - 8 - upDown1_->width(), 2);
}

// Until a selection dialog is set, xselect_ stays null, and attaching and DisplayAdd skip the
// selection.
void TForm1::SetSelectDialog(TXSelect* dialog) {
  xselect_ = dialog;
  connect(dialog, &TXSelect::Selected, this, &TForm1::SelectionMade);
}

// Starts with an empty display list, scrolled to its end.
void TForm1::FormCreate() {
  state_.ClearDisplayList();
  ScrollListToEnd();
}

// Only the commands listed here depend on an attached file; Attach, Quit, Drop All, the window
// arrangements and About stay on.
void TForm1::SetAttachedCommands(bool on) {
  for (QAction* a : {reAttach1_, savetoDSF1_, saveDSFat0index1_, saveTXT1_, print1_,
                     copyTruncating1_, displayAdd1_})
    a->setEnabled(on);
  view1_->menuAction()->setEnabled(on);
}

void TForm1::SyncTimeBar() {
  // syncing_ stays set while the bar is changed, so the valueChanged these calls emit does not
  // reach TimeBarScroll and move the step. setValue comes after setRange and the page step, so the
  // bar ends on the current step within the new range.
  syncing_ = true;
  const TimeRange& r = state_.Range();
  timeBar_->setRange(r.lo, r.hi);
  timeBar_->setPageStep(r.LargeStep());
  timeBar_->setValue(state_.CurrentJT());
  syncing_ = false;
}

// Nothing is attached any more: only the commands that need no file stay.
void TForm1::AfterDetach() {
  // The range dialog and the plots are closed before the commands are disabled, and the bar's
  // range drops to 0..0 without moving any step.
  CloseRangeDialog();
  CloseAllPlots();
  SetAttachedCommands(false);
  setWindowTitle("Plotvane");
  timeLbl_->setText("_T = 0");
  atT_->setText("at");
  for (QLabel* l : {tLowLbl_, atLO_, tHiLbl_, atHI_}) l->setText(" ");
  syncing_ = true;
  timeBar_->setRange(0, 0);
  syncing_ = false;
  RefreshDisplayLines();
}

void TForm1::AttachTTR1Click() {
  platform::FileDialogSpec TTROpenDialog = ViewerFileDialog("Attach TTR", "TTR files|*.TTR", "TTR");
  TTROpenDialog.mustExist = true;
  std::optional<std::string> chosen = Prompts().OpenFileName(TTROpenDialog);
  // A cancelled choice keeps whatever was attached.
  if (!chosen) return;
  // A pending range change belongs to the file it was started on.
  CloseRangeDialog();
  // The open plots read from the file attached so far, so they close before the new file is
  // attached.
  CloseAllPlots();
  AttachStatus status;
  {
    // The wait cursor lasts only for the attach itself and is gone before any window or dialog
    // that follows.
    platform::WaitCursor wait;
    status = state_.Attach(*chosen);
  }
  // ended_ is set before close(), and the event loop is then left with exit code 1.
  if (status == AttachStatus::EndProgram) {
    ended_ = true;
    close();
    QCoreApplication::exit(1);
    return;
  }
  // A failed attach leaves the window as if nothing were attached.
  if (status == AttachStatus::Failed) {
    AfterDetach();
    return;
  }
  // The title shows the attached path, then the plot origin, the time bar, the time axis, the
  // list, the time bounds and the commands follow the new file in that order. The selection dialog
  // opens at once, when one is set.
  setWindowTitle("Plotvane -- " + FromBytes(state_.TTRPath()));
  SyncPlotOrigin();
  SyncTimeBar();
  ScaleTimeAxis();
  ScrollListToEnd();
  ShowTimeBounds();
  SetAttachedCommands(true);
  if (xselect_) xselect_->exec();
}

// Re-reads the attached file, keeping the open plots: the range is updated before the time axis is
// refitted to it, and the plots are then read again and rescaled. A failed re-read detaches
// everything.
void TForm1::ReAttach1Click() {
  CloseRangeDialog();
  bool ok;
  {
    platform::WaitCursor wait;
    ok = state_.ReAttach();
  }
  if (!ok) {
    AfterDetach();
    return;
  }
  SyncPlotOrigin();
  UpdateDensity();
  ScaleTimeAxis();
  RefreshDisplayLines();
  ShowTimeBounds();
  ReloadRescaledPlots();
}

void TForm1::CopyTruncatingAfterCurrentPosition1Click() {
  if (!state_.IsAttached()) return;
  // The prompt shows the current step, after which the copy is truncated.
  if (!Prompts().ConfirmOk("Copy, Deleting after _JT=" + platform::IntToString(state_.CurrentJT())))
    return;
  platform::FileDialogSpec TTRCopyDlg = ViewerFileDialog("Copy TTR", "TTR file|*.TTR", "TTR");
  std::optional<std::string> target = Prompts().SaveFileName(TTRCopyDlg);
  if (!target) return;
  // The wait cursor lasts until the copy returns.
  platform::WaitCursor wait;
  state_.CopyTruncated(*target);
}

void TForm1::Quit1Click() { close(); }

void TForm1::About1Click() {
  Prompts().ShowMessage("Plotvane result viewer, version 6.04");
}

void TForm1::DisplayAdd1Click() {
  if (!state_.IsAttached() || !xselect_) return;
  // After the selection the list is scrolled to its end, where new entries show.
  xselect_->exec();
  ScrollListToEnd();
}

void TForm1::DropAll1Click() {
  // Nothing is dropped without confirmation; each plot clears its own plotted mark as it closes,
  // then the list is emptied.
  if (!Prompts().ConfirmOk("All variables and plots will be dropped!")) return;
  CloseAllPlots();
  state_.ClearDisplayList();
  RefreshDisplayLines();
}

// Updates the range's derived values, puts the time bar back on the range and allows saving with
// actual indices only while the range permits it.
void TForm1::UpdateDensity() {
  state_.Range().Update();
  SyncTimeBar();
  savetoDSF1_->setEnabled(state_.IsAttached() && state_.Range().ActualSaveAllowed());
}

// Opens the range dialog at its first stage; it stays open and above the plots between its two
// OKs.
void TForm1::RestrictTrange1Click() {
  if (!state_.IsAttached()) return;
  timeChgDlg_->restrictStep = true;
  timeChgDlg_->SetPrompt(true);
  timeChgDlg_->show();
  timeChgDlg_->raise();
}

// A two-stage restriction: the first OK sets hi to the current step (no lower than lo) and goes to
// lo; the second sets lo to the current step (no higher than hi). E.g. with 0..500 at step 300,
// the first OK gives 0..300 at step 0; moving to 120 and pressing OK again gives 120..300.
void TForm1::TimeChgOk() {
  TimeRange& r = state_.Range();
  if (!state_.IsAttached()) {
    CloseRangeDialog();
    return;
  }
  if (timeChgDlg_->restrictStep) {
    // The plots stay hidden until the second OK reloads them; ReloadAllPlots shows them again
    // unless plots are toggled off.
    HideAllPlots();
    r.hi = std::max(r.lo, state_.CurrentJT());
    GoToTimeStep(r.lo);
    UpdateDensity();
    ShowTimeBounds();
    timeChgDlg_->SetPrompt(false);
    timeChgDlg_->restrictStep = false;
    return;
  }
  r.lo = std::min(state_.CurrentJT(), r.hi);
  UpdateDensity();
  ShowTimeBounds();
  timeChgDlg_->hide();
  ScaleTimeAxis();
  ReloadRescaledPlots();
  timeChgDlg_->SetPrompt(true);
}

// Cancel at the first stage leaves the range as it was; after the first OK the range already has
// its new hi, so the axis and the plots follow it.
void TForm1::TimeChgCancel() {
  timeChgDlg_->hide();
  // After the first OK the range has its new upper bound.
  if (!timeChgDlg_->restrictStep && state_.IsAttached()) {
    ScaleTimeAxis();
    ReloadRescaledPlots();
  }
  timeChgDlg_->restrictStep = false;
  timeChgDlg_->SetPrompt(true);
}

// Puts the dialog back at its first stage before hiding it, so the next opening starts with a
// restriction.
void TForm1::CloseRangeDialog() {
  timeChgDlg_->restrictStep = false;
  timeChgDlg_->SetPrompt(true);
  timeChgDlg_->hide();
}

// Restores the whole range, 0 to JTmax, and refits the axis and the plots to it.
void TForm1::UnrestrictTrange1Click() {
  if (!state_.IsAttached()) return;
  HideAllPlots();
  TimeRange& r = state_.Range();
  r.lo = 0;
  r.hi = state_.JTmax();
  UpdateDensity();
  ShowTimeBounds();
  ScaleTimeAxis();
  ReloadRescaledPlots();
}

// The density dialog is filled from the current range; cancelling it leaves the density unchanged.
void TForm1::Changepointdensity1Click() {
  if (!state_.IsAttached()) return;
  densityDlg_->FormActivate(state_.Range());
  if (densityDlg_->exec() != QDialog::Accepted) return;
  HideAllPlots();
  state_.Range().density = densityDlg_->Chosen();
  UpdateDensity();
  // Other points may reach further: the value axes follow them.
  ReloadRescaledPlots();
}

void TForm1::SavetoDSF1Click() {
  if (!state_.IsAttached()) return;
  // A range reaching above 32759 is refused here and the message points to the transformed save.
  if (state_.Range().hi > 32759) {
    Prompts().ShowMessage("Too high a time step number to save directly, use \"transf\".");
    return;
  }
  SaveToDSF(true);
}

void TForm1::SaveDSFat0index1Click() {
  if (state_.IsAttached()) SaveToDSF(false);
}

// Runs the save with a callback that asks for a root name: it hands the saver's acceptance test to
// the dialog, edits the name in place and returns false when the dialog is cancelled.
void TForm1::SaveToDSF(bool actual) {
  DSFSave save(state_, dsfStore_, actual);
  save.Run(lastRootName_, [this](std::string& name, const std::function<bool(std::string&)>& acceptable) {
    rootDlg_->accepts = acceptable;
    rootDlg_->SetName(name);
    if (rootDlg_->exec() != QDialog::Accepted) return false;
    name = rootDlg_->Name();
    return true;
  });
}

void TForm1::SaveTXT1Click() {
  if (!state_.IsAttached()) return;
  platform::FileDialogSpec SaveDialog1 = ViewerFileDialog("SaveText", " Text file for current _T soln|*.TXT", "TXT");
  // An existing text file is replaced only after the user confirms.
  SaveDialog1.askOverwrite = true;
  std::optional<std::string> target = Prompts().SaveFileName(SaveDialog1);
  if (!target) return;
  state_.SaveValueList(*target);
}

// The list bar's maximum is the index of the last entry, 0 when the list is empty (Last below 0).
void TForm1::SelectionMade() {
  syncing_ = true;
  scrollBar1_->setMaximum(std::max(0, state_.Last()));
  syncing_ = false;
  RefreshDisplayLines();
}

void TForm1::RefreshDisplayLines() {
  // The time labels are only refreshed while the list has entries and a file is attached.
  if (state_.Last() >= 0 && state_.IsAttached()) ShowCurrentTime();
  for (int i = 0; i < kDisplayLines; ++i) {
    dLines_[size_t(i)]->setText(FromBytes(state_.DisplayLineText(i)));
    // Each label is resized to its new text, since the texts vary in length.
    dLines_[size_t(i)]->adjustSize();
    sbt_[size_t(i)]->setText(FromBytes(state_.ButtonText(i)));
  }
}

void TForm1::ShowCurrentTime() {
  timeLbl_->setText(FromBytes(state_.TimeLabelText()));
  atT_->setText(FromBytes(state_.AtText()));
}

void TForm1::ShowTimeBounds() {
  tLowLbl_->setText(FromBytes(state_.LowTimeText()));
  atLO_->setText(FromBytes(state_.LowAtText()));
  tHiLbl_->setText(FromBytes(state_.HighTimeText()));
  atHI_->setText(FromBytes(state_.HighAtText()));
}

// Scrolls the list to its end and puts its bar on the new top without triggering ScrollBar1Scroll.
void TForm1::ScrollListToEnd() {
  state_.ScrollListToEnd();
  syncing_ = true;
  scrollBar1_->setValue(state_.Top());
  syncing_ = false;
  RefreshDisplayLines();
}

// Moves to a step, then to the plot origin it snaps to, then refreshes the values shown.
void TForm1::GoToTimeStep(int32_t jt) {
  state_.GoToTimeStep(jt);
  SyncPlotOrigin();
  RefreshDisplayLines();
}

// Follows the time bar: a value set by this window itself is ignored, and with no list or no file
// the bar is put back on the current step.
void TForm1::TimeBarScroll() {
  if (syncing_) return;
  if (state_.Last() < 0 || !state_.IsAttached()) {
    // The step stays where it is; so does the bar.
    syncing_ = true;
    timeBar_->setValue(state_.CurrentJT());
    syncing_ = false;
    return;
  }
  if (timeBar_->isSliderDown()) {
    // Dragging shows the time only; the values follow on release.
    state_.TrackTimeStep(timeBar_->value());
    ShowCurrentTime();
    SyncPlotOrigin();
    return;
  }
  GoToTimeStep(timeBar_->value());
}

void TForm1::ScrollBar1Scroll() {
  if (syncing_) return;
  state_.SetTop(scrollBar1_->value());
  RefreshDisplayLines();
}

// The top is set through state_ first and the bar takes state_'s top, so the bar shows the value
// state_ kept.
void TForm1::SetListTop(int top) {
  state_.SetTop(top);
  syncing_ = true;
  scrollBar1_->setValue(state_.Top());
  syncing_ = false;
  RefreshDisplayLines();
}

// The list and step keys of the two bars; nothing for any other key.
static std::optional<NavKey> NavKeyOf(int key) {
  switch (key) {
    case Qt::Key_PageUp: return NavKey::PageUp;
    case Qt::Key_PageDown: return NavKey::PageDown;
    case Qt::Key_Home: return NavKey::Home;
    case Qt::Key_End: return NavKey::End;
    case Qt::Key_Up: return NavKey::LineUp;
    case Qt::Key_Down: return NavKey::LineDown;
    case Qt::Key_Left: return NavKey::StepBack;
    case Qt::Key_Right: return NavKey::StepForward;
    default: return std::nullopt;
  }
}

// One step back or forward within the range, the time bar following;
// false at a bound, where the step stays.
bool TForm1::StepTime(NavKey key) {
  // The bar is set back to the current step even when the step stays, so it never shows a step
  // that was not taken.
  std::optional<int32_t> jt = StepAfterKey(key, state_.CurrentJT(), state_.Range());
  if (jt) GoToTimeStep(*jt);
  syncing_ = true;
  timeBar_->setValue(state_.CurrentJT());
  syncing_ = false;
  return jt.has_value();
}

// List keys on the time bar scroll the list; the step stays. Right steps
// forward, Left back, on this bar as on the list's (the toolkit's own
// horizontal reaction is not used).
bool TForm1::TimeBarKeyDown(int qtKey) {
  std::optional<NavKey> key = NavKeyOf(qtKey);
  if (!key) return false;
  // With an empty list, navigation keys are consumed and do nothing.
  if (state_.Last() < 0) return true;
  if (IsStepKey(*key)) {
    if (state_.IsAttached()) StepTime(*key);
    return true;
  }
  SetListTop(ListTopAfterKey(*key, state_.Top(), state_.Last()));
  // After a list key the focus goes to the list's bar.
  scrollBar1_->setFocus();
  return true;
}

// Left and Right on the list's bar step the time; the list stays.
bool TForm1::ScrollBar1KeyDown(int qtKey) {
  std::optional<NavKey> key = NavKeyOf(qtKey);
  if (!key || !IsStepKey(*key)) return false;
  if (state_.Last() < 0 || !state_.IsAttached()) return true;
  // The focus moves to the time bar; at a bound, where the step stays, the lines are still
  // refreshed.
  timeBar_->setFocus();
  if (!StepTime(*key)) RefreshDisplayLines();
  return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // True consumes the key; false leaves it to the bar's own handling. On the time bar with an
  // empty list every key but Tab is consumed, so Tab can still move the focus away.
  if (event->type() == QEvent::KeyPress) {
    int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == timeBar_ && state_.Last() < 0 && key != Qt::Key_Tab) return true;
    if (watched == timeBar_) return TimeBarKeyDown(key);
    if (watched == scrollBar1_) return ScrollBar1KeyDown(key);
  }
  return QMainWindow::eventFilter(watched, event);
}

// The zoom changes the time axis all plots share; only the plots in use and visible repaint.
void TForm1::UpDown1Click(bool up) {
  timeAxis_.ZoomTimeAxis(up);
  for (TPlotFrm* frm : plots_)
    if (frm->inUse && frm->isVisible()) frm->update();
}

int TForm1::ClientWidth() const { return centralWidget()->width(); }
int TForm1::ClientHeight() const { return centralWidget()->height(); }

// Fits the range's times into the pixels from TimeAxisPixels, using a screen width of 1024 when
// the window has no screen. E.g. a screen 1920 wide with a client 657 wide gives min(1905, 622) =
// 622 pixels. An empty time table leaves the axis as it is.
void TForm1::ScaleTimeAxis() {
  const std::vector<double>& t = state_.TimeTable();
  const TimeRange& r = state_.Range();
  if (t.empty()) return;
  QScreen* sc = screen();
  int width = sc ? sc->geometry().width() : 1024;
  timeAxis_.Scale(t[size_t(r.lo)], t[size_t(r.hi)], TimeAxisPixels(width, ClientWidth()));
}

void TForm1::SyncPlotOrigin() {
  if (!state_.IsAttached()) return;
  // The plots repaint only when the origin has moved to another step.
  if (!timeAxis_.SyncOrigin(state_.Range(), state_.CurrentJT(), state_.TimeTable())) return;
  for (TPlotFrm* frm : plots_)
    if (frm->inUse && frm->isVisible()) frm->update();
}

// Plots or unplots the list entry on a display line: the entry at top + line names a variable; a
// variable already plotted closes its plot, otherwise the first free window takes it, and with all
// six in use a message is shown.
void TForm1::TogglePlotForLine(int line) {
  int k = state_.Top() + line;
  if (!state_.IsAttached() || state_.Last() < 0 || k > state_.Last()) return;
  int16_t v = state_.DisplayList()[size_t(k)];
  if (state_.PlottedMarks()[size_t(v)]) {
    for (TPlotFrm* frm : plots_) {
      if (frm->inUse && frm->variable == v) {
        ClosePlot(frm);
        break;
      }
    }
    return;
  }
  std::array<bool, kPlotWindows> inUse{};
  for (size_t i = 0; i < plots_.size(); ++i) inUse[i] = plots_[i]->inUse;
  int slot = FreePlotSlot(inUse);
  if (slot < 0) {
    Prompts().ShowMessage("Max 6 plots already open");
    return;
  }
  TPlotFrm* free = plots_[size_t(slot)];
  // The mark is set before the refresh, so the line's button shows the variable as plotted.
  state_.PlottedMarks()[size_t(v)] = 1;
  RefreshDisplayLines();
  free->variable = v;
  free->setWindowTitle(FromBytes(PlotCaption(state_.Entries()[size_t(v)])));
  OpenPlot(free);
  // OpenPlot shows the window, so with the plots toggled off it is hidden again at once.
  if (plotsHidden_) free->hide();
}

// inUse is set first; the buffer is read for this one variable, then the value axis is autoscaled
// to it and its scroll reset, all under the wait cursor, and the window is shown last.
void TForm1::OpenPlot(TPlotFrm* frm) {
  frm->inUse = true;
  {
    platform::WaitCursor wait;
    frm->AllocPlotBuffer();
    ReadPlotPoints(state_.File(), state_.Layout(), state_.Range(), {frm->variable}, {&frm->buffer});
    frm->RescalePlot();
    frm->ResetScroll();
  }
  frm->show();
  frm->update();
}

void TForm1::ClosePlot(TPlotFrm* frm) {
  // PlotClosed also receives each window's Closed signal; both paths stop at a window not in use,
  // so a plot is released once.
  if (frm->inUse) PlotClosed(frm);
}

void TForm1::PlotClosed(TPlotFrm* frm) {
  if (!frm->inUse) return;
  state_.PlottedMarks()[size_t(frm->variable)] = 0;
  // Clearing and shrinking the buffer frees the closed plot's points.
  frm->buffer.clear();
  frm->buffer.shrink_to_fit();
  frm->inUse = false;
  frm->hide();
  RefreshDisplayLines();
}

void TForm1::CloseAllPlots() {
  for (TPlotFrm* frm : plots_) ClosePlot(frm);
}

// Reads the points of every plot in use with one ReadPlotPoints call, one pass over the records,
// then shows the plots again unless they are toggled off.
void TForm1::ReloadAllPlots() {
  std::vector<int> vars;
  std::vector<std::vector<float>*> buffers;
  for (TPlotFrm* frm : plots_) {
    if (!frm->inUse) continue;
    vars.push_back(frm->variable);
    buffers.push_back(&frm->buffer);
  }
  if (vars.empty() || !state_.IsAttached()) return;
  {
    platform::WaitCursor wait;
    ReadPlotPoints(state_.File(), state_.Layout(), state_.Range(), vars, buffers);
  }
  for (TPlotFrm* frm : plots_) {
    if (!frm->inUse) continue;
    if (!plotsHidden_) frm->show();
    frm->update();
  }
}

// Besides reading the points again, autoscales each value axis to them and resets its scroll.
void TForm1::ReloadRescaledPlots() {
  ReloadAllPlots();
  for (TPlotFrm* frm : plots_) {
    if (!frm->inUse) continue;
    frm->RescalePlot();
    frm->ResetScroll();
    frm->update();
  }
}

void TForm1::HideAllPlots() {
  for (TPlotFrm* frm : plots_)
    if (frm->inUse) frm->hide();
}

// With Rescale checked, the time axis is refitted to the main client width and each plot's value
// axis to its new size; otherwise the plots only repaint.
void TForm1::RescaleOrRepaint() {
  bool rescale = rescale1_->isChecked();
  if (rescale) ScaleTimeAxis();
  for (TPlotFrm* frm : plots_) {
    if (!frm->inUse) continue;
    if (rescale) frm->RescalePlot();
    frm->update();
  }
}

// Measures the borders around a plot's client area from the first plot in use and visible whose
// borders come out non-negative; when none does, the last measured extents are returned.
FrameExtents TForm1::PlotFrameExtents() {
  for (TPlotFrm* frm : plots_) {
    if (!frm->inUse || !frm->isVisible()) continue;
    QRect outer = frm->frameGeometry(), inner = frm->geometry();
    FrameExtents e{inner.left() - outer.left(), inner.top() - outer.top(),
                   outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    if (e.left >= 0 && e.top >= 0 && e.right >= 0 && e.bottom >= 0) {
      plotExtents_ = e;
      break;
    }
  }
  return plotExtents_;
}

// Frames are given to the plots in use in slot order, a frame each; since setGeometry places the
// client area, each frame is reduced by the borders. E.g. frame {0, 75, 657, 300} with borders 1,
// 30, 1, 1 gives {1, 105, 655, 269}.
void TForm1::PlaceFrames(const std::vector<PlotBox>& frames) {
  FrameExtents e = PlotFrameExtents();
  size_t i = 0;
  for (TPlotFrm* frm : plots_) {
    if (!frm->inUse || i >= frames.size()) continue;
    PlotBox c = ClientInFrame(frames[i++], e);
    frm->setGeometry(c.x, c.y, c.w, c.h);
  }
}

int TForm1::PlotsInUse() const {
  int n = 0;
  for (const TPlotFrm* frm : plots_) n += frm->inUse;
  return n;
}

void TForm1::TilePlotsF121Click() {
  int n = PlotsInUse();
  // Nothing to tile; otherwise, e.g., three plots in a client 585 high get (585 - 45) / 3 = 180
  // each, at tops 75, 255 and 435.
  if (n == 0) return;
  PlaceFrames(TileFrames(n, ClientWidth(), ClientHeight()));
  RescaleOrRepaint();
}

void TForm1::Cascade1Click() {
  // With no plot in use the frame list is empty and nothing is moved.
  PlaceFrames(CascadeFrames(PlotsInUse(), ClientWidth(), ClientHeight()));
  RescaleOrRepaint();
}

// Keeps each plot's top and frame height, and sets it at left 0 across the main client's width.
void TForm1::Align1Click() {
  std::vector<PlotBox> frames;
  for (TPlotFrm* frm : plots_) {
    if (!frm->inUse) continue;
    QRect g = frm->frameGeometry();
    frames.push_back({0, g.top(), ClientWidth(), g.height()});
  }
  PlaceFrames(frames);
  RescaleOrRepaint();
}

void TForm1::TogglePlotsF61Click() {
  // Shows or hides every plot in use together and keeps the TogglePlots check in step.
  plotsHidden_ = !plotsHidden_;
  for (TPlotFrm* frm : plots_)
    if (frm->inUse) frm->setVisible(!plotsHidden_);
  togglePlots_->setChecked(!plotsHidden_);
}

void TForm1::Print1Click() {
  // The printer works at its high resolution; the print dialog can cancel printing.
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog PrintDialog1(&printer, this);
  if (PrintDialog1.exec() != QDialog::Accepted) return;
  PrintPlots(printer);
}

// Prints the plots in use, one page each: the painter is begun on the first plot, so no page is
// started when no plot is in use, and each further plot starts a new page. shared_.printing is
// cleared again at the end, also after the printer fails to open.
void TForm1::PrintPlots(QPrinter& printer) {
  shared_.printing = true;
  QPainter p;
  bool first = true;
  for (TPlotFrm* frm : plots_) {
    if (!frm->inUse) continue;
    if (first) {
      if (!p.begin(&printer)) {
        Prompts().ShowMessage("Cannot print: the printer could not be opened");
        break;
      }
    } else {
      printer.newPage();
    }
    first = false;
    // The window's drawing, scaled to fit the page; lines and text stay
    // vector, painted at the printer's resolution.
    QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Only the printable area's size is used for the scale.
    page.moveTo(0, 0);
    // Scale that fits the whole window on the page. E.g. a page 4800 by 6600 and a plot 657 by 300
    // give min(7.31, 22) = 7.31.
    double s = std::min(double(page.width()) / std::max(1, frm->width()),
                        double(page.height()) / std::max(1, frm->height()));
    p.save();
    p.scale(s, s);
    p.setClipRect(QRect(0, 0, frm->width(), frm->height()));
    frm->Render(p, true);
    p.restore();
  }
  // The painter is ended only if it was begun.
  if (p.isActive()) p.end();
  shared_.printing = false;
}

// Each button hands its own display line to TogglePlotForLine.
void TForm1::SBt0Click() { TogglePlotForLine(0); }
void TForm1::SBt1Click() { TogglePlotForLine(1); }
void TForm1::SBt2Click() { TogglePlotForLine(2); }
void TForm1::SBt3Click() { TogglePlotForLine(3); }
void TForm1::SBt4Click() { TogglePlotForLine(4); }
void TForm1::SBt5Click() { TogglePlotForLine(5); }
void TForm1::SBt6Click() { TogglePlotForLine(6); }
void TForm1::SBt7Click() { TogglePlotForLine(7); }
void TForm1::SBt8Click() { TogglePlotForLine(8); }
void TForm1::SBt9Click() { TogglePlotForLine(9); }
void TForm1::SBt10Click() { TogglePlotForLine(10); }
void TForm1::SBt11Click() { TogglePlotForLine(11); }
void TForm1::SBt12Click() { TogglePlotForLine(12); }
void TForm1::SBt13Click() { TogglePlotForLine(13); }
void TForm1::SBt14Click() { TogglePlotForLine(14); }
void TForm1::SBt15Click() { TogglePlotForLine(15); }

}  // namespace krv::view
