// The worksheet's "Columns" commands and formulas through the real window,
// offscreen: every command runs through its prompts and value dialogs,
// formulas are entered through "Formula Edit" and recomputed by F9.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

#include "platform/user_prompts.h"
#include "series/forms/ForU.h"
#include "series/forms/REntU.h"
#include "series/forms/TWkFrm.h"
#include "series/forms/series_windows.h"
#include "testing/qt_test_helpers.h"

using namespace krv::series;
using krv::platform::ScriptedPrompts;

namespace {

// Answers the modal dialogs as they come up, one answer each; every
// answer is told the dialog and says whether to press OK. A dialog that
// refuses an answer stays up for the next one.
struct Dialogs {
  // Non-null only while a watch is pending, which is how Arm tells that one is already set; the
  // handler clears it itself before answering.
  QPointer<QTimer> watch;  // ends with it, not in a later test's event loop
  // Used front first, one answer for each modal dialog that comes up, in the order the test queued
  // them.
  std::deque<std::function<void(QWidget*)>> answers;
  QStringList seen;  // the value dialogs' prompts and the formula dialog's label
  // Deletes a watch still pending when the test ends; once cleared, data() is null and the delete
  // does nothing.
  ~Dialogs() { delete watch.data(); }
  // Does nothing when no answers are queued or a watch is already pending, so it can be called
  // before every trigger and every OK.
  void Arm() {
    if (answers.empty() || watch) return;
    // The watch hands the next modal dialog to the handler, which passes it to the front answer.
    watch = krv::testing::WhenModal(
        {},
        [this](QWidget* w) {
          // Cleared first, so the Arm call at the end of this handler is not stopped by its own
          // early return and can set a fresh watch.
          watch.clear();
          // Copied out before pop_front, so the answer still exists while it runs.
          auto act = answers.front();
          answers.pop_front();
          act(w);
          // Re-arms for a further queued answer, such as SpecifiedDifference1's second value
          // dialog.
          Arm();
        },
        krv::testing::LeftOpen::Keep);
  }
  // The value dialog: `text` typed, OK (or Cancel when `ok` is false).
  void Value(const QString& text, bool ok = true) {
    // text and ok are captured by value because the answer runs later from the event loop.
    answers.push_back([this, text, ok](QWidget* w) {
      auto* d = qobject_cast<TRealEntry*>(w);
      // A failing QVERIFY here returns from the lambda only: the test is marked failed, but the
      // dialog gets no answer.
      QVERIFY(d);
      // The prompt is recorded before typing, so a test can check which dialogs came up and in
      // what order.
      seen << d->Label1->text();
      d->Edit1->setText(text);
      (ok ? d->Button1 : d->Button2)->click();
    });
  }
  // Like Value, but it also records the formula the dialog opened with (empty for a column with
  // none), and sets the "Compute Now" box before OK or Cancel.
  void Formula(const QString& text, bool ok, bool computeNow) {
    answers.push_back([this, text, ok, computeNow](QWidget* w) {
      auto* d = qobject_cast<TForFrm*>(w);
      QVERIFY(d);
      // Label1 then Edit1 are recorded, for example "Column   C " followed by "" for a column with
      // no formula yet.
      seen << d->Label1->text() << d->Edit1->text();
      d->Edit1->setText(text);
      d->CheckBox1->setChecked(computeNow);
      (ok ? d->Button1 : d->Button2)->click();
    });
  }
};

// Members are built in declaration order, so prompts exists before w and is destroyed after it.
struct Windows {
  ScriptedPrompts prompts;
  SeriesWindows w{nullptr, [] {}};
  Dialogs dialogs;
  // Rows 0 to 4 are the index limits, matching the five values that Fill writes and Values reads.
  Windows() {
    w.State.RowUseLow = 0;
    w.State.RowUseHigh = 4;
  }
  TWkFrm& form() { return *w.WkFrm; }
  SeriesStore& Store() { return w.Store; }
  // Columns are zero-based: Col(0) is A, Col(9) is J, Col(508) is SO.
  ColumnSlot& Col(int c) { return w.State.Slot(c); }
  // Makes an arithmetic run, for example Fill(1, 10) gives 10, 11, 12, 13, 14 in rows 0 to 4.
  void Fill(int c, double first, double step = 1) {
    Store().NewSeries(Col(c), false, "");
    for (int i = 0; i <= 4; ++i) Store().PutVal(Col(c), int16_t(i), first + step * i);
  }
  std::vector<double> Values(int c) {
    std::vector<double> v;
    // A closed column gives an empty vector, so comparing it with five values fails.
    if (!Col(c).IsOpen()) return v;
    for (int i = 0; i <= 4; ++i) v.push_back(Store().GetVal(Col(c), int16_t(i)));
    return v;
  }
  // Runs a menu item; its prompts are answered with these letters, one
  // prompt after the other ("A:C" for a range).
  void Run(const char* item, std::initializer_list<const char*> answers) {
    // Armed before the trigger because constant, difference and fill items bring up their value
    // dialogs before the first prompt.
    dialogs.Arm();
    form().Item(item)->trigger();
    Answer(answers);
  }
  // Answers the open prompt, and those that follow it.
  void Answer(std::initializer_list<const char*> answers) {
    for (const char* a : answers) {
      // Each answer needs the prompt to be showing; on failure the answer text is the message and
      // Answer returns.
      QVERIFY2(form().State().PromptVisible, a);
      QString text(a);
      // "A:C" splits into A and C; "B" leaves last empty, so Edit2 is left as it was.
      QString first = text.section(':', 0, 0), last = text.section(':', 1, 1);
      form().Edit1->setText(first);
      // Sets both the line edit and the form's state copy, so the two agree when OK is pressed.
      form().State().Edit1 = first.toStdString();
      if (!last.isEmpty()) {
        form().Edit2->setText(last);
        form().State().Edit2 = last.toStdString();
      }
      // Armed before OK, since the press can open the next dialog, such as the formula dialog once
      // the column is given.
      dialogs.Arm();
      form().CSelOK->click();
    }
  }
};

using Values = std::vector<double>;

}  // namespace

class TWkFrmColumnsTest : public QObject {
  Q_OBJECT
 private slots:
  // Covers a fixed list of the Columns menu items, and checks that F9 is RecalcAll1's shortcut.
  void EveryColumnItemIsEnabled() {
    Windows t;
    for (const char* name : {"IndexSeries1", "SpecifiedDifference1", "BegEndValues1", "SSAdd1", "CSShift1", "UCumulate1",
                             "Fill1", "SumOverRange1", "RDivide1", "RUExp1", "FormulaEdit1", "DoColRecalc1", "Copy1",
                             "Move1", "Erase1", "RecalcAll1"})
      QVERIFY2(t.form().Item(name)->isEnabled(), name);
    QCOMPARE(t.form().Item("RecalcAll1")->shortcut(), QKeySequence(Qt::Key_F9));
  }

  void CopyAndMoveRefuseOverlapsAndBlocksPastSP() {
    Windows t;
    t.Fill(0, 1);
    t.Fill(1, 10);
    t.Fill(2, 100);
    // B lies inside the source range A..C, so the copy is refused, B keeps its values and D is
    // never made.
    t.Run("Copy1", {"A:C", "B"});
    QVERIFY(t.prompts.messages == std::vector<std::string>{"Dest. may not overlap source"});
    QVERIFY(t.Values(1) == (Values{10, 11, 12, 13, 14}));
    QVERIFY(!t.Col(3).IsOpen());

    // A..C lands in D..F; the prompt title asks for the block's left column.
    t.Run("Copy1", {"A:C", "D"});
    QCOMPARE(t.form().CSelGroup->title(), QString("Destination (left column in block)?"));
    QVERIFY(t.Values(3) == t.Values(0) && t.Values(4) == t.Values(1) && t.Values(5) == t.Values(2));
    // F..H does not overlap A..C, so this copy goes through without a new message.
    t.Run("Copy1", {"A:C", "F"});
    QVERIFY(t.Values(5) == t.Values(0) && t.Values(7) == t.Values(2));
    QCOMPARE(t.prompts.messages.size(), size_t(1));

    // SO + 2 is past SP: nothing is copied at all.
    t.Run("Copy1", {"A:C", "SO"});
    // SO is column 508 and the block needs 508 to 510, but SP is 509: the whole copy is refused.
    QCOMPARE(t.prompts.messages.back(), std::string("Dest. beyond column SP"));
    QVERIFY(!t.Col(508).IsOpen() && !t.Col(509).IsOpen());
    // Move is refused in the same way and leaves its source open.
    t.Run("Move1", {"A:C", "SO"});
    QCOMPARE(t.prompts.messages.back(), std::string("Dest. beyond column SP"));
    QVERIFY(t.Col(0).IsOpen());

    // Move empties A and B into J and K; Erase then closes both.
    t.Run("Move1", {"A:B", "J"});
    QVERIFY(!t.Col(0).IsOpen() && !t.Col(1).IsOpen());
    QVERIFY(t.Values(9) == (Values{1, 2, 3, 4, 5}) && t.Values(10) == (Values{10, 11, 12, 13, 14}));
    t.Run("Erase1", {"J:K"});
    QVERIFY(!t.Col(9).IsOpen() && !t.Col(10).IsOpen());
  }

  void ConstantOpsPromptWithTheirConstant() {
    Windows t;
    t.Fill(0, 1);
    t.dialogs.Value("2.5");
    t.Run("CSShift1", {});
    QCOMPARE(t.form().CSelGroup->title(), QString("Specify source column to be shifted2 :"));
    // The shift constant is kept as 2.0 although 2.5 was typed, and the title shows it as 2.
    QCOMPARE(t.form().State().ConstValue, 2.0);
    QCOMPARE(t.dialogs.seen, QStringList{"Constant*Series operations---Enter constant value:"});

    t.dialogs.Value("3");
    t.Run("CSPower1", {});
    // The constant appears in the title through FormatByMagnitude with width 12.
    QCOMPARE(t.form().CSelGroup->title(), QString::fromStdString("Source column is ?^" + FormatByMagnitude(12, 3)));
    t.Answer({"A"});
    QCOMPARE(t.form().CSelGroup->title(), QString("Specify destination column:"));
    t.dialogs.Value("3");
    // 3 times A's values 1..5 gives 3..15, and the prompt closes after the destination is given.
    t.Run("CSMultiply1", {"A", "B"});
    QVERIFY(t.Values(1) == (Values{3, 6, 9, 12, 15}));
    QVERIFY(!t.form().State().PromptVisible);

    t.dialogs.Value("0.5");
    t.Run("CSAdd1", {});
    QCOMPARE(t.form().CSelGroup->title(), QString::fromStdString("Source column is ? + " + FormatByMagnitude(12, 0.5)));
    // Cancel in the value dialog leaves the earlier constant 0.5.
    t.dialogs.Value("7", false);
    t.Run("CSAdd1", {});
    QCOMPARE(t.form().State().ConstValue, 0.5);  // Cancel: nothing changes
  }

  void SeriesAndUnaryAndRangeOps() {
    Windows t;
    t.Fill(0, 1);
    t.Fill(1, 10);
    t.form().Item("SSSubtract1")->trigger();
    QCOMPARE(t.form().CSelGroup->title(), QString("[D]=[C1]-[C2]; Specify C1 source column"));
    // The item is triggered again, and B, A and C answer C1, C2 and D: 10..14 minus 1..5 gives 9
    // in every row.
    t.Run("SSSubtract1", {"B", "A", "C"});
    QVERIFY(t.Values(2) == (Values{9, 9, 9, 9, 9}));
    t.form().Item("ULn1")->trigger();
    QCOMPARE(t.form().CSelGroup->title(), QString("Unary operation source column: Ln(?)"));
    t.Run("UNegate1", {"A", "D"});
    QVERIFY(t.Values(3) == (Values{-1, -2, -3, -4, -5}));
    t.form().Item("RAdd1")->trigger();
    QCOMPARE(t.form().CSelGroup->title(), QString("Range [C1]..[C2] operated on:"));
    // Each column in C..D is multiplied row by row by A: 9 times 1..5, and -1..-5 times 1..5 gives
    // -1, -4, -9, -16, -25.
    t.Run("RMultiply1", {"C:D", "A"});
    QVERIFY(t.Values(2) == (Values{9, 18, 27, 36, 45}));
    QVERIFY(t.Values(3) == (Values{-1, -4, -9, -16, -25}));
    t.Run("RUNegate1", {"C:D"});
    QVERIFY(t.Values(3) == (Values{1, 4, 9, 16, 25}));
  }

  void IndexDifferenceFillAndSums() {
    Windows t;
    // IndexSeries1 writes each row's index, 0 to 4.
    t.Run("IndexSeries1", {"A"});
    QVERIFY(t.Values(0) == (Values{0, 1, 2, 3, 4}));
    t.dialogs.Value("1");
    t.dialogs.Value("0.5");
    // Start 1 and step 0.5 give 1, 1.5, 2, 2.5, 3, and the value in the last row is kept as
    // DiffEnd.
    t.Run("SpecifiedDifference1", {"B"});
    QVERIFY(t.Values(1) == (Values{1, 1.5, 2, 2.5, 3}));
    QCOMPARE(t.form().State().DiffEnd, 3.0);
    t.dialogs.Value("0");
    t.dialogs.Value("8");
    // Start 0 and end 8 across five rows give a step of 2.
    t.Run("BegEndValues1", {"C"});
    QVERIFY(t.Values(2) == (Values{0, 2, 4, 6, 8}));
    QCOMPARE(t.dialogs.seen, (QStringList{"Difference series---Enter starting value (at lower index limit):",
                                          "Difference series---Enter difference value (term to term):",
                                          "Difference series---Enter starting value (at lower index limit):",
                                          "Difference series---Enter ending value (at upper index limit):"}));
    t.dialogs.Value("5");
    t.dialogs.Value("1", false);  // Cancel in the second dialog: nothing made
    t.Run("SpecifiedDifference1", {"D"});
    QVERIFY(!t.Col(3).IsOpen());
    t.dialogs.Value("3");
    t.Run("Fill1", {"D"});
    QVERIFY(t.Values(3) == (Values{3, 3, 3, 3, 3}));

    // Sums: an empty range into an empty column gives zeros; a destination
    // holding 1 adds itself; one shorter than the limits counts 0 there,
    // without a warning.
    t.Run("SumOverRange1", {"J:L", "M"});
    QCOMPARE(t.form().State().PromptVisible, false);
    QVERIFY(t.Values(12) == (Values{0, 0, 0, 0, 0}));
    t.dialogs.Value("1");
    t.Run("Fill1", {"N"});
    t.Run("SumOverRange1", {"A:B", "N"});
    // A (0..4) plus B (1..3) plus N's own 1: row 0 is 0+1+1=2, row 4 is 4+3+1=8.
    QVERIFY(t.Values(13) == (Values{2, 3.5, 5, 6.5, 8}));
    t.Store().NewSeries(t.Col(15), false, "");
    t.Store().PutVal(t.Col(15), 0, 10);
    t.Run("SumOverRange1", {"A:A", "P"});
    // P holds only row 0 (10), so row 0 gets 0+10, and rows 1 to 4 get A alone.
    QVERIFY(t.Values(15) == (Values{10, 1, 2, 3, 4}));
    QVERIFY(t.prompts.messages.empty());
  }

  void FormulasThroughTheDialogAndF9() {
    Windows t;
    t.Fill(0, 0);
    TWkFrm& f = t.form();
    // Shown and activated so that the F9 key press reaches the window.
    f.show();
    f.activateWindow();
    t.dialogs.Formula("A*2^3", true, false);
    t.Run("FormulaEdit1", {"C"});
    QCOMPARE(t.dialogs.seen, (QStringList{"Column   C ", ""}));
    QCOMPARE(f.State().Formula[2], std::string("A*2^3"));
    QVERIFY(!t.Col(2).IsOpen());  // not computed yet

    t.dialogs.Formula("B*1", true, false);
    t.Run("FormulaEdit1", {"D"});
    t.dialogs.Formula("@EXPX(A)", true, false);
    t.Run("FormulaEdit1", {"B"});
    QApplication::setActiveWindow(&f);
    QVERIFY(QTest::qWaitForWindowActive(&f));
    // F9 computes every kept formula: C is A*8, giving 0, 8, 16, 24, 32, and D copies B.
    QTest::keyClick(f.SG1, Qt::Key_F9);
    QVERIFY(t.Col(2).IsOpen());
    QVERIFY(t.Values(2) == (Values{0, 8, 16, 24, 32}));
    QVERIFY(t.Values(3) == t.Values(1));
    // B row 1 is exp(1) at float precision, so the store keeps float values here.
    QCOMPARE(t.Values(3)[1], double(float(std::exp(1.0))));

    // Cancel with "Compute Now" computes the formula kept.
    t.Store().PutVal(t.Col(0), 1, 5);
    t.dialogs.Formula("garbage", false, true);
    t.Run("FormulaEdit1", {"C"});
    QCOMPARE(f.State().Formula[2], std::string("A*2^3"));
    // The kept "A*2^3" is computed with A row 1 now 5, giving 40; "garbage" is dropped.
    QCOMPARE(t.Values(2)[1], 40.0);
    t.Store().PutVal(t.Col(0), 1, 6);
    t.Run("DoColRecalc1", {"C"});
    // With A row 1 set to 6, recalculating just C gives 48.
    QCOMPARE(t.Values(2)[1], 48.0);
    // The grid's display row for index 1 is RowOf(1)-1, and the cell's text matches
    // FormatCellValue with width 13.
    QCOMPARE(f.CellModel->data(f.CellModel->index(f.State().RowOf(1) - 1, 2), Qt::DisplayRole).toString().trimmed(),
             QString::fromStdString(FormatCellValue(13, kSpecFlexible, 48)).trimmed());

    // A compile error shown by the dialog's computation.
    t.dialogs.Formula("(P", true, true);
    t.Run("FormulaEdit1", {"V"});
    // A compile error comes back as one message: column, error, position and the formula in
    // parentheses.
    QVERIFY(t.prompts.messages == std::vector<std::string>{"V : Unbalanced parens at 1:((P)"});
  }
};

// Builds the application and runs each private slot as a test case.
QTEST_MAIN(TWkFrmColumnsTest)
#include "twkfrm_columns_test.moc"
