// Plotvane's windows driven offscreen: attaching, the lines, the bars and
// their keys, the menus and the selection dialog.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <functional>

#include "platform/qt/latin1.h"
#include "platform/qt/qt_prompts.h"
#include "platform/user_prompts.h"
#include "testing/qt_test_helpers.h"
#include "testing/temp_dir.h"
#include "viewer/forms/Plotvane1.h"
#include "viewer/forms/XSelect.h"
#include "viewer/forms/plot_frm.h"
#include "viewer/forms/range_dialogs.h"
#include "viewer/forms/ttr_root_dlg.h"
#include "viewer/tests/ttr_fixture.h"

using namespace krv::view;

namespace {

// A variable map of four entries, indices 0 to 3, one line each with a two-character kind and a
// name, closed by the "#" line and a \x1a byte. The kinds IO, CO, IO, I* are what let the
// selection "(IO)&" later pick exactly entries 0 and 2.
const char* const kMap =
    ">12-10-2026 10: 5:29 CASE1\r\n"
    "   0 IO  _X.A.B_C[2]\r\n"
    "   1 CO  _X.TANK.FLOW\r\n"
    "   2 IO  _X.TANK.LEVEL\r\n"
    "   3 I*  _X.T\r\n"
    "     #\r\n\x1a";

// One offscreen main window with its files on disk. Members are built in declaration order, so
// xselect is built after form and can take form's state, and it is destroyed before form.
struct Window {
  // Temporary directory that holds CASE1.TTR and CASE1.VNM and receives every file the tests save.
  krv::testing::TempDir dir;
  krv::platform::ScriptedPrompts prompts;
  TForm1 form;
  // Built on the same state the form shows, so a selection made here changes the list the form
  // displays.
  TXSelect xselect{form.State(), &form};
  Window() {
    // Attaching and adding displays open this dialog, which is why WhenModal can catch it as a
    // TXSelect.
    form.SetSelectDialog(&xselect);
    testing::TTRSpec desc;
    // Thirty-one steps, 0 to 30: the time bar's maximum and "at _JT=30" after attach both come
    // from this.
    desc.jtmax = 30;
    // Variable 0 holds 505 + jt and every other variable holds its own index, so a listed value
    // shows the step. At jt 7 variable 0 reads 512, shown as 5.120000E+02; variable 3 always reads
    // 3.
    desc.value = [](int32_t jt, int i) { return i == 0 ? 505.0f + float(jt) : float(i); };
    dir.Write("CASE1.TTR", testing::MakeTTRBytes(desc));
    // Both files share the base name CASE1, which the window title shows after attaching.
    dir.Write("CASE1.VNM", kMap);
  }
  // Looks a named child up anywhere under the form and stops the whole run with that name if none
  // exists, instead of failing later on a null pointer.
  template <typename T>
  T* Find(const char* name) {
    T* w = form.findChild<T*>(name);
    if (!w) qFatal("no %s", name);
    return w;
  }
  QString Text(const char* name) { return Find<QLabel>(name)->text(); }
  // Reads an action's enabled state, which the menus use to offer or grey out each command.
  bool Enabled(const char* action) { return Find<QAction>(action)->isEnabled(); }
};

// Runs `fill` on the selection dialog once it is shown modally, then OK.
void AnswerSelection(std::function<void(TXSelect*)> fill) {
  // Arms a one-shot handler for the next modal widget. It must be armed before the action that
  // opens the dialog, because that action blocks in the dialog's own event loop until it closes.
  krv::testing::WhenModal({}, [fill](QWidget* shown) {
    auto* dlg = qobject_cast<TXSelect*>(shown);
    if (!dlg) qFatal("no selection dialog");
    fill(dlg);
    // OK applies the selection that fill left in the fields.
    dlg->findChild<QPushButton*>("OKbutton")->click();
    // If OK rejected the input the dialog stays open; Cancel then closes it so the modal loop ends
    // and the test does not hang.
    if (dlg->isVisible()) dlg->findChild<QPushButton*>("CancelButton")->click();
  });
}

// No null check: a wrong field name crashes here rather than reporting.
void SetField(TXSelect* dlg, const char* name, const char* text) {
  dlg->findChild<QLineEdit*>(name)->setText(text);
}

// Runs `act` on the density dialog once it is shown modally.
void AnswerDensity(std::function<void(TDensityDlg*)> act) {
  krv::testing::WhenModal({}, [act](QWidget* shown) {
    auto* dlg = qobject_cast<TDensityDlg*>(shown);
    if (!dlg) qFatal("no density dialog");
    act(dlg);
    // Rejects only when act has not already closed the dialog, so an unanswered dialog cannot
    // block the test.
    if (dlg->isVisible()) dlg->reject();
  });
}

// Attaches CASE1.TTR and keeps the dialog's default selection, which lists all four map entries
// (Last() is 3). The handler also checks the defaults: at most three and the string "&".
void AttachAll(Window& w) {
  // The scripted file dialog returns this path when the attach command asks for a file.
  w.prompts.files.push_back(w.dir.File("CASE1.TTR"));
  AnswerSelection([](TXSelect* dlg) {
    QCOMPARE(dlg->windowTitle(), QString("Variable Selection: (max 3)"));
    QCOMPARE(dlg->findChild<QLineEdit*>("XSelectStr")->text(), QString("&"));
  });
  w.Find<QAction>("AttachTTR1")->trigger();
}

}  // namespace

// Qt Test runs the private slots in declaration order; each slot builds its own Window, so no
// state passes between them except the program ending in the last one.
class PlotvaneFormTest : public QObject {
  Q_OBJECT

 private slots:
  void StartsWithOnlyTheFileFreeCommands() {
    Window w;
    QCOMPARE(w.form.windowTitle(), QString("Plotvane"));
    QCOMPARE(w.Text("TimeLbl"), QString("_T = 0"));
    QCOMPARE(w.Text("At_T"), QString("at"));
    for (const char* on : {"AttachTTR1", "Quit1", "TogglePlotsF61", "DropAll1", "TilePlotsF121",
                           "About1"})
      QVERIFY2(w.Enabled(on), on);
    for (const char* off : {"ReAttach1", "SavetoDSF1", "SaveDSFat0index1", "SaveTXT1", "Print1",
                            "CopyTruncatingAfterCurrentPosition1", "DisplayAdd1"})
      QVERIFY2(!w.Enabled(off), off);
    QVERIFY(!w.Find<QMenu>("View1")->menuAction()->isEnabled());
    QCOMPARE(w.Find<QAction>("DisplayAdd1")->shortcut(), QKeySequence(Qt::Key_F4));
    QCOMPARE(w.Find<QAction>("SavetoDSF1")->text(), QString("Save  DSF actual indices"));
    // Sixteen list rows, 21 pixels apart from y 77, each with its button 24 pixels to the left:
    // row 3 lies at 77 + 3 * 21 = 140.
    for (int i = 0; i < 16; ++i) {
      QLabel* line = w.Find<QLabel>(qPrintable("DLine" + QString::number(i)));
      QCOMPARE(line->pos(), QPoint(88, 77 + 21 * i));
      QPushButton* b = w.Find<QPushButton>(qPrintable("SBt" + QString::number(i)));
      QCOMPARE(b->geometry(), QRect(64, 77 + 21 * i, 17, 15));
    }
    QCOMPARE(w.Find<QScrollBar>("TimeBar")->width(), 553);
    QCOMPARE(w.Find<QScrollBar>("ScrollBar1")->pageStep(), 14);
    // About names the program and the package's version.
    w.Find<QAction>("About1")->trigger();
    QCOMPARE(w.prompts.messages, std::vector<std::string>{"Plotvane result viewer, version 6.04"});
  }

  void AttachShowsTheSelectionAndTheLines() {
    Window w;
    AttachAll(w);
    QCOMPARE(w.form.windowTitle(), "Plotvane -- " + krv::platform::FromBytes(w.dir.File("CASE1")));
    // Shows step 0 (505) and the name as displayed, with the subscript moved after B.
    QCOMPARE(w.Text("DLine0"), QString("   0 IO  5.050000E+02 _X.A.B[2]_C"));
    QCOMPARE(w.Text("DLine3"), QString("   3 I*  3.000000E+00 _X.T"));
    // A row past the last entry holds a single space, not an empty text.
    QCOMPARE(w.Text("DLine4"), QString(" "));
    QCOMPARE(w.Text("TimeLbl"), QString("_T =    0.000000"));
    QCOMPARE(w.Text("At_T"), QString("at _JT=0"));
    QCOMPARE(w.Text("THiLbl"), QString("Hi _T =   15.000000"));
    QCOMPARE(w.Text("AtHI"), QString("at _JT=30"));
    QCOMPARE(w.Text("TLowLbl"), QString("Low _T =    0.000000"));
    for (const char* on : {"ReAttach1", "SavetoDSF1", "SaveDSFat0index1", "SaveTXT1", "Print1",
                           "CopyTruncatingAfterCurrentPosition1", "DisplayAdd1"})
      QVERIFY2(w.Enabled(on), on);
    QVERIFY(w.Find<QMenu>("View1")->menuAction()->isEnabled());
    // The list bar's maximum equals the last entry index, 3.
    QCOMPARE(w.Find<QScrollBar>("ScrollBar1")->maximum(), 3);
    QCOMPARE(w.Find<QScrollBar>("TimeBar")->maximum(), 30);
  }

  void TimeBarMovesTheStepAndListKeysScrollTheList() {
    Window w;
    AttachAll(w);
    // Two more selections: twelve entries, so the list can scroll.
    for (int k = 0; k < 2; ++k) {
      AnswerSelection([](TXSelect*) {});
      w.Find<QAction>("DisplayAdd1")->trigger();
    }
    // Three selections of four entries each make twelve, indices 0 to 11.
    QCOMPARE(w.form.State().Last(), 11);
    auto* timeBar = w.Find<QScrollBar>("TimeBar");
    timeBar->setValue(7);
    QCOMPARE(w.Text("At_T"), QString("at _JT=7"));
    QCOMPARE(w.Text("DLine0"), QString("   0 IO  5.120000E+02 _X.A.B[2]_C"));
    w.form.ScrollListToEnd();  // top 0: the whole list fits
    // Down on the time bar scrolls the list by one row and leaves the step at 7.
    QTest::keyClick(timeBar, Qt::Key_Down);
    QCOMPARE(w.form.State().Top(), 1);
    QCOMPARE(w.form.State().CurrentJT(), 7);
    QCOMPARE(w.Text("DLine0"), QString("   1 CO  1.000000E+00 _X.TANK.FLOW"));
    QTest::keyClick(timeBar, Qt::Key_End);
    QCOMPARE(w.form.State().Top(), 11);
    QTest::keyClick(timeBar, Qt::Key_Home);
    QCOMPARE(w.form.State().Top(), 0);
    QCOMPARE(w.form.State().CurrentJT(), 7);
    auto* list = w.Find<QScrollBar>("ScrollBar1");
    // Right on the list bar steps time forward instead of scrolling, and the time bar follows:
    // variable 0 now reads 505 + 8 = 513.
    QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(w.form.State().CurrentJT(), 8);
    QCOMPARE(timeBar->value(), 8);
    QCOMPARE(w.Text("DLine0"), QString("   0 IO  5.130000E+02 _X.A.B[2]_C"));
    QTest::keyClick(list, Qt::Key_Left);
    QCOMPARE(w.form.State().CurrentJT(), 7);
    QCOMPARE(w.form.State().Top(), 0);
    timeBar->setValue(30);
    // The range ends at 30, so the step does not move past it.
    QTest::keyClick(list, Qt::Key_Right);  // at hi: only redraws
    QCOMPARE(w.form.State().CurrentJT(), 30);
  }

  void AnEmptyListKeepsTheStep() {
    Window w;
    w.prompts.files.push_back(w.dir.File("CASE1.TTR"));
    // An empty selection string attaches the file with no entries, Last() -1.
    AnswerSelection([](TXSelect* dlg) { SetField(dlg, "XSelectStr", ""); });
    w.Find<QAction>("AttachTTR1")->trigger();
    QCOMPARE(w.form.State().Last(), -1);
    auto* timeBar = w.Find<QScrollBar>("TimeBar");
    // With nothing listed the time bar snaps back to 0 and the keys leave the step there.
    timeBar->setValue(5);
    QCOMPARE(w.form.State().CurrentJT(), 0);
    QCOMPARE(timeBar->value(), 0);
    QTest::keyClick(timeBar, Qt::Key_Right);
    QCOMPARE(w.form.State().CurrentJT(), 0);
  }

  void InvalidSelectionBeepsAndRestoresTheField() {
    Window w;
    w.prompts.files.push_back(w.dir.File("CASE1.TTR"));
    bool stayedOpen = false;
    QString restored;
    krv::testing::WhenModal({}, [&](QWidget* shown) {
      auto* dlg = qobject_cast<TXSelect*>(shown);
      QVERIFY(dlg);
      // A field that is not a number makes OK beep, restore the field to 0 and keep the dialog
      // open.
      SetField(dlg, "BegXNUM", "abc");
      dlg->findChild<QPushButton*>("OKbutton")->click();
      stayedOpen = dlg->isVisible();
      restored = dlg->findChild<QLineEdit*>("BegXNUM")->text();
      // No Cancel follows this second OK: the test hangs unless "(IO)&" is accepted.
      SetField(dlg, "XSelectStr", "(IO)&");
      dlg->findChild<QPushButton*>("OKbutton")->click();
    });
    w.Find<QAction>("AttachTTR1")->trigger();
    QVERIFY(stayedOpen);
    QCOMPARE(restored, QString("0"));
    QCOMPARE(w.prompts.beeps, 1);
    QCOMPARE(w.form.State().DisplayList(), (std::vector<int16_t>{0, 2}));
  }

  void AFailedAttachDisablesTheCommands() {
    Window w;
    AttachAll(w);
    // A path that does not exist: the attach fails after a file was already attached.
    w.prompts.files.push_back(w.dir.File("NONE.TTR"));
    w.Find<QAction>("AttachTTR1")->trigger();
    // The message gives the path and the system's error text on its own line.
    QCOMPARE(w.prompts.messages, std::vector<std::string>{"No file\n" + w.dir.File("NONE.TTR") +
                                                          ": No such file or directory"});
    QCOMPARE(w.form.windowTitle(), QString("Plotvane"));
    for (const char* off : {"ReAttach1", "SaveTXT1", "CopyTruncatingAfterCurrentPosition1",
                            "DisplayAdd1"})
      QVERIFY2(!w.Enabled(off), off);
    QCOMPARE(w.Text("DLine0"), QString(" "));
  }

  void CopyTruncatesAtTheCurrentStep() {
    Window w;
    AttachAll(w);
    w.Find<QScrollBar>("TimeBar")->setValue(4);
    // Answers the "Copy, Deleting after" question with Yes; the path below is where the copy goes.
    w.prompts.answers.push_back(krv::platform::Answer::Yes);
    w.prompts.files.push_back(w.dir.File("SHORT.TTR"));
    w.Find<QAction>("CopyTruncatingAfterCurrentPosition1")->trigger();
    QCOMPARE(w.prompts.questions, std::vector<std::string>{"Copy, Deleting after _JT=4"});
    // The copy made at step 4 is expected to be 64 * 6 = 384 bytes long.
    QCOMPARE(w.dir.Read("SHORT.TTR").size(), size_t(64 * 6));
    // Cancelled at the question: nothing asked further.
    w.Find<QAction>("CopyTruncatingAfterCurrentPosition1")->trigger();
    // No answer is queued now, so the question is not a Yes and no file dialog follows; the count
    // stays at the attach's and the first copy's.
    QCOMPARE(w.prompts.dialogs.size(), size_t(2));
  }

  void ReAttachKeepsTheListAndDropAllEmptiesIt() {
    Window w;
    AttachAll(w);
    w.Find<QAction>("ReAttach1")->trigger();
    QCOMPARE(w.form.State().Last(), 3);
    QCOMPARE(w.Text("DLine1"), QString("   1 CO  1.000000E+00 _X.TANK.FLOW"));
    w.prompts.answers.push_back(krv::platform::Answer::Yes);
    w.Find<QAction>("DropAll1")->trigger();
    // DropAll asks first; the queued Yes lets it empty the list.
    QCOMPARE(w.prompts.questions.back(), std::string("All variables and plots will be dropped!"));
    QCOMPARE(w.form.State().Last(), -1);
    QCOMPARE(w.Text("DLine0"), QString(" "));
  }

  void RightStepsForwardOnBothBars() {
    Window w;
    AttachAll(w);
    auto* list = w.Find<QScrollBar>("ScrollBar1");
    auto* timeBar = w.Find<QScrollBar>("TimeBar");
    // Right on the list bar moves to step 1 and leaves the focus on the time bar.
    QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(w.form.State().CurrentJT(), 1);
    // The focus is on the time bar now; Right goes on forward there.
    QTest::keyClick(timeBar, Qt::Key_Right);
    QCOMPARE(w.form.State().CurrentJT(), 2);
    QCOMPARE(timeBar->value(), 2);
    QTest::keyClick(timeBar, Qt::Key_Left);
    QCOMPARE(w.form.State().CurrentJT(), 1);
    QCOMPARE(w.Text("At_T"), QString("at _JT=1"));
  }

  void RestrictingAndUnrestrictingTheRange() {
    Window w;
    AttachAll(w);
    auto* timeBar = w.Find<QScrollBar>("TimeBar");
    // The range dialog is owned by the form and stays non-modal, so the time bar can be moved
    // while it is open.
    TTimeChgDlg* dlg = w.form.TimeChgDlg();
    w.Find<QAction>("RestrictTrange1")->trigger();
    QVERIFY(dlg->isVisible());
    QVERIFY(!dlg->isModal());
    QCOMPARE(dlg->findChild<QLabel*>("Label1")->text(), QString("Move to UPPER   _T, then click:"));
    timeBar->setValue(20);
    // The first click takes the time bar's position as the upper end, sends the step back to 0 and
    // narrows the bar to 0..20.
    dlg->findChild<QPushButton*>("Button1")->click();
    QCOMPARE(w.form.State().Range().hi, 20);
    QCOMPARE(w.form.State().CurrentJT(), 0);
    QCOMPARE(timeBar->maximum(), 20);
    QCOMPARE(w.Text("AtHI"), QString("at _JT=20"));
    QCOMPARE(dlg->findChild<QLabel*>("Label1")->text(), QString("Move to LOWER   _T, then click:"));
    timeBar->setValue(5);
    // The second click takes the lower end and closes the dialog.
    dlg->findChild<QPushButton*>("Button1")->click();
    QVERIFY(!dlg->isVisible());
    QCOMPARE(w.form.State().Range().lo, 5);
    QCOMPARE(w.Text("AtLO"), QString("at _JT=5"));
    QCOMPARE(timeBar->minimum(), 5);

    w.Find<QAction>("UnrestrictTrange1")->trigger();
    QCOMPARE(w.form.State().Range().lo, 0);
    QCOMPARE(w.form.State().Range().hi, 30);

    // A pending range change never acts on the next file.
    w.Find<QAction>("RestrictTrange1")->trigger();
    timeBar->setValue(10);
    // Attaching again hides the dialog and clears its pending step, so a stray click afterwards
    // leaves the new file's range whole.
    w.Find<QAction>("ReAttach1")->trigger();
    QVERIFY(!dlg->isVisible());
    QVERIFY(!dlg->restrictStep);
    dlg->findChild<QPushButton*>("Button1")->click();
    QCOMPARE(w.form.State().Range().hi, 30);
  }

  void EveryDialogTextIsWhole() {
    Window w;
    TimeRange r;
    r.hi = 200000;
    // FormActivate fills the density dialog from this range, so its longest prompt is the one
    // measured.
    r.Update();  // a minimum density of 7: "... every 7th point"
    w.form.DensityDlg()->FormActivate(r);
    QDialog* dialogs[] = {w.form.DensityDlg(), w.form.TimeChgDlg(), &w.xselect,
                          w.form.RootDlg()};
    auto whole = [](QDialog* d) {
      for (QLabel* l : d->findChildren<QLabel*>()) {
        QString what = d->objectName() + "." + l->objectName() + ": " + l->text();
        // A label narrower or lower than its size hint would cut its text.
        QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(what));
        QVERIFY2(l->height() >= l->sizeHint().height(), qPrintable(what));
        QVERIFY2(QRect(QPoint(0, 0), d->size()).contains(l->geometry()), qPrintable(what));
      }
    };
    for (QDialog* d : dialogs) whole(d);
    // The range dialog's second prompt, in the same place.
    w.form.TimeChgDlg()->SetPrompt(false);
    whole(w.form.TimeChgDlg());
  }

  void TheDensityDialogTakesOnlyAWholeNumberAboveTheMinimum() {
    Window w;
    AttachAll(w);
    QStringList shown;
    AnswerDensity([&](TDensityDlg* dlg) {
      shown << dlg->findChild<QLineEdit*>("Edit1")->text()
            << dlg->findChild<QLabel*>("Label3")->text();
      // Each bad entry must beep and keep the dialog open; five entries give the five beeps
      // counted below.
      for (const char* bad : {"0", "-3", "2.5", "abc", "99999999999"}) {
        dlg->findChild<QLineEdit*>("Edit1")->setText(bad);
        dlg->findChild<QPushButton*>("Button1")->click();
        if (!dlg->isVisible()) qFatal("closed on %s", bad);
      }
      dlg->findChild<QLineEdit*>("Edit1")->setText("3");
      dlg->findChild<QPushButton*>("Button1")->click();
    });
    w.Find<QAction>("Changepointdensity1")->trigger();
    // The edit offers density 1 and the label reports that every point can be used.
    QCOMPARE(shown, QStringList({"1", "Most points which can be used is every point"}));
    QCOMPARE(w.prompts.beeps, 5);
    QCOMPARE(w.form.State().Range().density, 3);
    QCOMPARE(w.Find<QScrollBar>("TimeBar")->pageStep(), 60);
    // After the density changes the save at actual indices is no longer offered.
    QVERIFY(!w.Enabled("SavetoDSF1"));
  }

  void SaveTextWritesTheListedValues() {
    Window w;
    AttachAll(w);
    // Step 2: variable 0 holds 505 + 2 = 507, the first value written.
    w.Find<QScrollBar>("TimeBar")->setValue(2);
    w.prompts.files.push_back(w.dir.File("NOW.TXT"));
    w.Find<QAction>("SaveTXT1")->trigger();
    QCOMPARE(w.prompts.dialogs.back().filter, std::string(" Text file for current _T soln|*.TXT"));
    std::string text = w.dir.Read("NOW.TXT");
    QVERIFY(text.rfind("   0 IO _X.A.B[2]_C\r\n 5.070000E+02\r\n", 0) == 0);
    // Four entries, each a name line and a value line, give eight line ends.
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), 8);
  }

  void SaveAsksForTheFileAndTheRootAndWritesOverOnlyAfterYes() {
    Window w;
    AttachAll(w);
    std::vector<QString> offered;
    QString selected;
    bool okIsDefault = false;
    int stayedOpen = 0;
    w.prompts.files.push_back(w.dir.File("RES.DSF"));
    // The Yes answers the question whether to create RES.DSF.
    w.prompts.answers.push_back(krv::platform::Answer::Yes);  // create it
    krv::testing::WhenModal({}, [&](QWidget* shown) {
      auto* dlg = qobject_cast<TTTRrootF*>(shown);
      if (!dlg) qFatal("no root dialog");
      offered.push_back(dlg->findChild<QLineEdit*>("Edit1")->text());
      selected = dlg->findChild<QLineEdit*>("Edit1")->selectedText();
      okIsDefault = dlg->findChild<QPushButton*>("Button1")->isDefault();
      // A root containing a dot is refused with a beep and the dialog stays open; the next text is
      // accepted.
      dlg->findChild<QLineEdit*>("Edit1")->setText("A.B");
      dlg->findChild<QPushButton*>("Button1")->click();
      stayedOpen += dlg->isVisible();
      dlg->findChild<QLineEdit*>("Edit1")->setText(" CASE1 x");
      dlg->findChild<QPushButton*>("Button1")->click();
    });
    w.Find<QAction>("SaveDSFat0index1")->trigger();
    QCOMPARE(w.prompts.questions.back(), "Create " + w.dir.File("RES.DSF") + "?");
    QCOMPARE(offered.front(), QString("CASE1"));
    QCOMPARE(selected, QString("CASE1"));  // typing replaces it
    QVERIFY(okIsDefault);
    QCOMPARE(stayedOpen, 1);
    QCOMPARE(w.prompts.beeps, 1);
    QVERIFY(w.prompts.messages.empty());
    size_t first = w.dir.Read("RES.DSF").size();
    // The first save is expected to write more than 10 * 128 bytes.
    QVERIFY(first > 10 * 128);

    // Again: the root exists; No asks for another name.
    w.prompts.files.push_back(w.dir.File("RES.DSF"));
    // No to overwriting: the root dialog is shown again for another name.
    w.prompts.answers.push_back(krv::platform::Answer::No);
    offered.clear();
    krv::testing::WhenModal({}, [&](QWidget* shown) {
      auto* dlg = qobject_cast<TTTRrootF*>(shown);
      offered.push_back(dlg->findChild<QLineEdit*>("Edit1")->text());
      dlg->findChild<QPushButton*>("Button1")->click();
      // Armed from inside the first handler, so it waits for the root dialog that follows the No
      // answer.
      krv::testing::WhenModal({}, [&](QWidget* shown) {
        auto* again = qobject_cast<TTTRrootF*>(shown);
        if (!again) qFatal("the name was not asked again");
        offered.push_back(again->findChild<QLineEdit*>("Edit1")->text());
        again->findChild<QLineEdit*>("Edit1")->setText("RUN2");
        again->findChild<QPushButton*>("Button1")->click();
      });
    });
    w.Find<QAction>("SaveDSFat0index1")->trigger();
    QCOMPARE(w.prompts.questions.back(), std::string("Overwrite existing data?"));
    // The overwrite question is placed at screen point 300, 200, not centred on the window.
    QCOMPARE(w.prompts.placedAt, (std::vector<std::pair<int, int>>{{300, 200}}));
    QCOMPARE(offered, (std::vector<QString>{"CASE1", "CASE1"}));
    // Saving under the second root is expected to make the file larger than after the first save.
    QVERIFY(w.dir.Read("RES.DSF").size() > first);
  }

  // The Qt box of a placed question: a warning with Yes and No standing
  // where it was placed, not centred on its parent.
  void APlacedQuestionIsAWarningAtItsPlace() {
    QWidget parent;
    // The parent lies away from 300, 200, so a box centred on it could not pass the position
    // check.
    parent.setGeometry(600, 500, 400, 300);
    parent.show();
    krv::platform::QtPrompts qt(&parent);
    QPoint at;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    krv::testing::WhenModal({}, [&](QWidget* shown) {
      auto* box = qobject_cast<QMessageBox*>(shown);
      if (!box) qFatal("no question box");
      at = box->pos();
      icon = box->icon();
      buttons = box->standardButtons();
      box->button(QMessageBox::No)->click();
    });
    // Clicking No makes the placed question return false.
    QVERIFY(!qt.ConfirmWarningAt("Overwrite existing data?", 300, 200));
    QCOMPARE(at, QPoint(300, 200));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
  }

  // Last: ending the program also ends every later event loop.
  void AnOldFormatEndsTheProgram() {
    Window w;
    testing::TTRSpec desc;
    // A file mark other than the one MakeTTRBytes writes by default.
    desc.mark = 12345;
    w.dir.Write("OLD.TTR", testing::MakeTTRBytes(desc));
    w.prompts.files.push_back(w.dir.File("OLD.TTR"));
    w.Find<QAction>("AttachTTR1")->trigger();
    // The form reports that the program has ended after the old-format message.
    QVERIFY(w.form.Ended());
    QCOMPARE(w.prompts.messages, std::vector<std::string>{"OLD TTR FILE FORMAT, MUST CONVERT"});
  }
};

// Creates the application and runs the slots; the moc include supplies the Q_OBJECT code for a
// class defined in this source file.
QTEST_MAIN(PlotvaneFormTest)
#include "plotvane_form_test.moc"
