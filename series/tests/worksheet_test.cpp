// The worksheet without its window: cell texts, commits, the header list,
// the dialogs' rules, the pickers and the column-selection prompt.
#include <gtest/gtest.h>

#include "platform/user_prompts.h"
#include "series/WkUnit.h"
#include "series/series_picker.h"
#include "series/worksheet_dialogs.h"
#include "testing/case_name.h"
#include "testing/temp_dir.h"

namespace krv::series {
namespace {

using krv::testing::TempDir;

// A window that answers the dialogs the way a test says.
struct TestWindow : WorksheetWindow {
  // Must point at the fixture's worksheet before any name dialog runs, because EditSeriesName
  // reads the state and the selected column through it.
  Worksheet* ws = nullptr;
  std::vector<std::string> names;  // names typed into successive name dialogs; "" cancels
  int nameDialogs = 0;
  std::optional<int> digits;         // the number display choice; none cancels
  // Stays 99 until EditNumberDisplay runs, then holds the spec the worksheet offered, so tests can
  // check what the dialog was opened with.
  int startSpec = 99;
  // Each call uses up one queued name. An empty queue or an empty entry cancels and returns false;
  // otherwise the name goes to NameDialogAccept for ws->FirstSelCol, with both description lines
  // empty.
  bool EditSeriesName() override {
    ++nameDialogs;
    if (names.empty() || names.front().empty()) {
      if (!names.empty()) names.erase(names.begin());
      return false;
    }
    std::string n = names.front();
    names.erase(names.begin());
    return NameDialogAccept(ws->State(), ws->FirstSelCol, n, "", "");
  }
  // With no digits queued the dialog cancels and s is left as the worksheet passed it.
  bool EditNumberDisplay(int& s) override {
    startSpec = s;
    if (!digits) return false;
    s = *digits;
    return true;
  }
};

// Members are built in declaration order, so store must come before sheet and sheet before ws,
// since each takes a reference to the one before it. The window is given to the worksheet before
// FormCreate runs.
struct Fixture {
  TempDir dir;
  platform::ScriptedPrompts prompts;
  SeriesStore store;
  WorksheetState sheet{store};
  Worksheet ws{sheet};
  TestWindow window;
  Fixture() {
    window.ws = &ws;
    ws.SetWindow(&window);
    ws.FormCreate();
  }
  // c is the 0-based worksheet column: 0 is "A ", 509 is "SP".
  ColumnSlot& Col(int c) { return sheet.ColumnSlots[size_t(c)]; }
  // Opens a fresh series in column c and stores i * scale at every index from through to. For
  // example, Fill(1, 0, 3, 10) stores 0, 10, 20 and 30.
  void Fill(int c, int from, int to, double scale = 1) {
    store.NewSeries(Col(c), false, "");
    for (int i = from; i <= to; ++i) store.PutVal(Col(c), int16_t(i), i * scale);
  }
  // Types `text` into cell (c, i) with the cursor on it, then commits it.
  bool Type(int c, int i, const std::string& text) {
    // Grid columns 0 and 1 hold the row labels and the X values, so data column c sits at grid
    // column c + 2; column D (3) is grid column 5.
    ws.CursorGridColumn = c + 2;
    ws.CursorRow = ws.RowOf(i);
    // Records the text the cell shows before the edit, as the grid does when an edit starts.
    ws.CellTextBefore = ws.CellText(c, i);
    ws.SetCellText(c, i, text);
    return ws.StoreCellText(c, i);
  }
  // An ASSERT inside this void helper returns only from Attach, not from the calling test.
  void Attach() {
    store.CreateDSF(dir.File("W"));
    ASSERT_FALSE(store.FailureFlag);
  }
};

// ---- Column names and cell formats ----

struct LettersCase {
  std::string name;
  std::string text;
  // The expected 0-based column; "SP" (509) is the last, and anything past it is clamped there.
  int column;
};
class ParseLetters : public ::testing::TestWithParam<LettersCase> {};
TEST_P(ParseLetters, ClampsToTheGrid) { EXPECT_EQ(ParseColumnLetters(GetParam().text), GetParam().column); }
// Letters are folded to upper case and a pair maps to 26 + 26 * first + second. "SP" gives 26 + 18
// * 26 + 15 = 509, while "ZZ" (701) is clamped to 509. A blank second character leaves one letter,
// a third letter is ignored, and a digit or empty text gives 0.
INSTANTIATE_TEST_SUITE_P(Table, ParseLetters,
                         ::testing::Values(LettersCase{"Lower", "aa", 26}, LettersCase{"LeadingBlank", " AA", 26},
                                           LettersCase{"ThirdIgnored", "AAX", 26}, LettersCase{"BeyondSP", "ZZ", 509},
                                           LettersCase{"Digit", "1", 0}, LettersCase{"Empty", "", 0},
                                           LettersCase{"OneLetter", "c", 2}, LettersCase{"LetterBlank", "B x", 1},
                                           LettersCase{"Last", "SP", 509}),
                         krv::testing::CaseName());

TEST(ColumnLetters, AreAlwaysTwoCharacters) {
  EXPECT_EQ(ColumnLetters(0), "A ");
  EXPECT_EQ(ColumnLetters(25), "Z ");
  EXPECT_EQ(ColumnLetters(26), "AA");
  EXPECT_EQ(ColumnLetters(509), "SP");
  // Checks the round trip for every column, so the padding blank of single letters must parse
  // back.
  for (int c = 0; c < kColumnCount; ++c) EXPECT_EQ(ParseColumnLetters(ColumnLetters(c)), c) << c;
}

struct FormatCase {
  std::string name;
  // The table's digits values: -2 is flexible, -1 is scientific, and 0 or more is a fixed count of
  // decimals.
  int width, digits;
  double value;
  std::string text;
};
class CellFormat : public ::testing::TestWithParam<FormatCase> {};
TEST_P(CellFormat, GivesTheText) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatCellValue(c.width, c.digits, c.value), c.text);
}
// Results are padded to width on the left; a three-digit exponent makes the text wider than the
// width, and the text is capped at 27 characters.
INSTANTIATE_TEST_SUITE_P(
    Table, CellFormat,
    ::testing::Values(FormatCase{"FlexibleFourPlaces", 12, -2, 123.456, "    123.4560"},
                      FormatCase{"FlexibleTooBig", 12, -2, 1e7, " 1.00000E+07"},
                      FormatCase{"FlexibleZero", 12, -2, 0, "    0.000000"},
                      FormatCase{"FlexibleNegative", 12, -2, -0.5, "   -0.500000"},
                      FormatCase{"ScientificShortExponent", 12, -1, 1.5, " 1.50000E+00"},
                      FormatCase{"ScientificLongExponent", 12, -1, 1e150, " 1.00000E+0150"},
                      FormatCase{"FixedTwo", 13, 2, 3.14159, "         3.14"},
                      FormatCase{"FixedNone", 13, 0, 2.5, "            2"},
                      FormatCase{"ValueEntry", 15, -2, 0.01, "     0.01000000"},
                      FormatCase{"CutTo27", 13, 9, 3e38, "300000000000000012135895401"}),
    krv::testing::CaseName());

// ---- Cells: what the grid shows and what a commit stores ----

TEST(Cells, ShowColumnWidthThirteenShowCellTwelveMissingDashes) {
  Fixture f;
  f.Fill(3, -2, 2);
  // Storing the missing value makes index 1 a gap, shown as dashes.
  f.store.PutVal(f.Col(3), 1, double(MissingValue));
  f.ws.ShowColumn(3);
  // ShowColumn draws at width 13.
  EXPECT_EQ(f.ws.CellText(3, 0), "     0.000000");
  EXPECT_EQ(f.ws.CellText(3, 1), "----");
  // Index 5 lies beyond the series' highest index, so its cell stays empty.
  EXPECT_EQ(f.ws.CellText(3, 5), "");
  // ShowCell draws a single cell at width 12.
  f.ws.ShowCell(3, 2);
  EXPECT_EQ(f.ws.CellText(3, 2), "    2.000000");
  EXPECT_EQ(f.ws.CellText(3, -1), "    -1.000000");
  // Grid texts: headers and index labels.
  EXPECT_EQ(f.ws.GridText(0, 0), " Row");
  EXPECT_EQ(f.ws.GridText(1, 0), "  Xvals");
  EXPECT_EQ(f.ws.GridText(5, 0), "  D ");
  // Grid column 511 is data column 509.
  EXPECT_EQ(f.ws.GridText(511, 0), "  SP");
  // Row r shows index r - 401: row 1 is -400, the lowest index, and row 12401 is 12000, the
  // highest.
  EXPECT_EQ(f.ws.GridText(0, 1), "  -400");
  EXPECT_EQ(f.ws.GridText(0, 12401), " 12000");
  // A redraw of the column drops the width-12 cell.
  f.ws.ShowColumn(3);
  EXPECT_EQ(f.ws.CellText(3, 2), "     2.000000");
}

TEST(Cells, OneMessageForValuesWithoutAGridRow) {
  Fixture f;
  f.store.NewSeries(f.Col(0), false, "");
  f.store.PutVal(f.Col(0), -410, 1.0);
  f.store.PutVal(f.Col(0), 12010, 2.0);  // 12,420 values, most outside nothing, 20 outside
  f.ws.ShowColumn(0);
  // Twenty values fall outside the grid's -400..12000 range, yet only one message appears, naming
  // the first of them, index -410.
  ASSERT_EQ(f.prompts.messages.size(), 1u);
  EXPECT_EQ(f.prompts.messages[0], "JC=0 I=-410 S=     1.000000");
  // The indices between the two stored values are gaps.
  EXPECT_EQ(f.ws.CellText(0, -400), "----");
}

TEST(Commit, DashesBeepInAnEmptyColumnAndMakeAGapInsideASeries) {
  Fixture f;
  // No series exists to hold a gap, so the commit beeps and creates nothing.
  EXPECT_FALSE(f.Type(0, 5, "----"));
  EXPECT_EQ(f.prompts.beeps, 1);
  EXPECT_FALSE(f.Col(0).IsOpen());
  EXPECT_EQ(f.ws.CellText(0, 5), "----");  // the typed text stays

  f.Fill(1, 0, 4);
  // Inside a series the dashes store the missing value.
  EXPECT_TRUE(f.Type(1, 2, "----"));
  EXPECT_TRUE(IsMissing(f.store.GetVal(f.Col(1), 2)));
  // After a commit the before-text follows the committed text.
  EXPECT_EQ(f.ws.CellTextBefore, "----");
}

TEST(Commit, EmptyingTheLowestAsksAndShrinksAnInnerOneComesBack) {
  Fixture f;
  f.Fill(0, 0, 4);
  f.ws.ShowColumn(0);
  f.prompts.answers = {platform::Answer::Yes};
  // Emptying the lowest index asks first; after Yes the range starts at 1 and the header shows the
  // change marker at offset 7.
  EXPECT_TRUE(f.Type(0, 0, ""));
  ASSERT_EQ(f.prompts.questions.size(), 1u);
  EXPECT_EQ(f.prompts.questions[0], "Data value deletion---Are you sure?");
  int16_t lo, hi;
  f.store.SeriesIndexRange(f.Col(0), lo, hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(f.ws.HeaderLines[0].substr(7, 3), "<c>");

  // An inner value cannot be emptied: no question is asked, the store keeps 2 and the cell is
  // redrawn alone at width 12.
  EXPECT_TRUE(f.Type(0, 2, ""));
  EXPECT_EQ(f.prompts.questions.size(), 1u);  // no question for an inner value
  EXPECT_EQ(f.ws.CellText(0, 2), "    2.000000");
  EXPECT_EQ(f.store.GetVal(f.Col(0), 2), 2.0f);

  // Refusing the deletion puts the value back as well.
  f.prompts.answers = {platform::Answer::No};
  // After No, index 4 is redrawn at width 12.
  EXPECT_TRUE(f.Type(0, 4, ""));
  EXPECT_EQ(f.ws.CellText(0, 4), "     4.00000");
}

TEST(Commit, AValueFiveAboveTheHighestFillsTheGap) {
  Fixture f;
  f.Fill(0, 0, 2);
  f.ws.ShowColumn(0);
  // Index 7 is five above the highest index, 2, so indices 3 to 6 become gaps and the whole column
  // is redrawn.
  EXPECT_TRUE(f.Type(0, 7, "9"));
  for (int i = 3; i <= 6; ++i) EXPECT_EQ(f.ws.CellText(0, i), "----") << i;
  EXPECT_EQ(f.ws.CellText(0, 7), "      9.00000");  // the column was redrawn: width 13
  EXPECT_EQ(f.ws.CellText(0, 2), "     2.000000");
  // A value next to the range is drawn alone, at width 12.
  EXPECT_TRUE(f.Type(0, 8, "1e-3"));
  EXPECT_EQ(f.ws.CellText(0, 8), " 0.001000000");
}

TEST(Commit, RefusedTextsBeepAndKeepTheSeries) {
  Fixture f;
  f.Fill(0, 0, 2);
  // Refused texts are a trailing blank, values beyond the single range, a comma, trailing letters
  // and "inf". Each must beep exactly once and leave index 1 holding 1.
  for (std::string bad : {"1.5 ", "1e39", "-1e39", "abc", "1,5", "1.5x", "inf"}) {
    int beeps = f.prompts.beeps;
    EXPECT_FALSE(f.Type(0, 1, bad)) << bad;
    EXPECT_EQ(f.prompts.beeps, beeps + 1) << bad;
    EXPECT_EQ(f.store.GetVal(f.Col(0), 1), 1.0f) << bad;
  }
  EXPECT_TRUE(f.Type(0, 1, "   -2.5"));  // leading blanks are skipped
  EXPECT_EQ(f.store.GetVal(f.Col(0), 1), -2.5f);
  EXPECT_TRUE(f.Type(0, 1, "1e-40"));    // below the single range: zero
  EXPECT_EQ(f.store.GetVal(f.Col(0), 1), 0.0f);
}

TEST(Commit, ANewValueInAnEmptyColumnMakesASeriesMarkedChanged) {
  Fixture f;
  // Typing into a column with no series opens one.
  EXPECT_TRUE(f.Type(2, 0, "3.5"));
  ASSERT_TRUE(f.Col(2).IsOpen());
  // The header is the letters, a blank X slot, the change marker and the name; an unnamed series
  // shows the no-name text.
  EXPECT_EQ(f.ws.HeaderLines[2], " C     <c>***noname***");
}

TEST(Commit, AFailedCommitNamesColumnAndIndex) {
  Fixture f;
  // Grid column 5 is data column 3, which is the column the error message names.
  f.ws.CursorGridColumn = 5;
  f.ws.CursorRow = f.ws.RowOf(7);
  f.ws.SetCellText(3, 7, "x");
  // "x" does not parse, so the commit fails and names data column 3 and index 7.
  EXPECT_FALSE(f.ws.CommitCurrentCell());
  ASSERT_EQ(f.prompts.messages.size(), 1u);
  EXPECT_EQ(f.prompts.messages[0], "Error at 3,7");
  // A cursor move is refused without a message.
  EXPECT_FALSE(f.ws.SG1SelectCell(6, f.ws.RowOf(7)));
  EXPECT_EQ(f.ws.CursorGridColumn, 5);
  EXPECT_EQ(f.prompts.messages.size(), 1u);
  // Escape drops the edit; the move then goes through.
  f.ws.SG1KeyPress();
  EXPECT_EQ(f.ws.CellText(3, 7), "");
  EXPECT_TRUE(f.ws.SG1SelectCell(6, f.ws.RowOf(7)));
}

TEST(Commit, ACellDrawnFromTheSeriesIsNeverStoredBack) {
  Fixture f;
  // Each third is drawn with fewer digits than the float holds, so storing the drawn text back
  // would change the value.
  f.Fill(0, 0, 2, 1.0 / 3);
  f.Col(0).modified = false;
  f.ws.ShowColumn(0);
  f.ws.CursorRow = f.ws.RowOf(1);
  // The before-text differs from the cell, yet nothing is stored and the modified mark stays
  // false.
  f.ws.CellTextBefore = "stale";
  EXPECT_TRUE(f.ws.StoreCellText(0, 1));
  EXPECT_EQ(f.store.GetVal(f.Col(0), 1), float(1.0 / 3));  // not the 7-digit text
  EXPECT_FALSE(f.Col(0).modified);
}

// ---- Header list, X column, labels ----

TEST(Headers, NamesMarkersAndFormulas) {
  Fixture f;
  f.Fill(0, 0, 2);
  // The descriptor path is shown as the series name.
  f.Col(0).Descriptor().path = ".PR1.Controls";
  f.Fill(2, 0, 2);
  f.Col(2).modified = true;
  // An X link shows as the X column's letters in brackets.
  f.Col(2).xSlot = &f.Col(1);
  f.Fill(1, 0, 2);
  f.ws.Formula[1] = "A+1";
  // Only column C keeps its modified mark, so only its line carries "<c>".
  f.Col(0).modified = f.Col(1).modified = false;
  f.ws.RefreshColumnHeaders();
  EXPECT_EQ(f.ws.HeaderLines[0], " A        .PR1.Controls");
  EXPECT_EQ(f.ws.HeaderLines[2], " C (B )<c>***noname***");
  EXPECT_EQ(f.ws.HeaderLines[3], " D ");
  EXPECT_EQ(f.ws.HeaderSelected, 0);
  // Switching to formulas replaces each name with the column's formula after one blank.
  f.ws.NameSelClick(true);
  EXPECT_EQ(f.ws.HeaderLines[0], " A         ");  // markers, a blank, no formula
  EXPECT_EQ(f.ws.HeaderLines[1], " B         A+1");
  EXPECT_EQ(f.ws.HeaderLines[3], " D  ");  // a blank and the empty formula
  // Scrolling right rebuilds the lines; the last ones stay empty past SP.
  f.ws.SG1TopLeftChanged(506, f.ws.TopRow);
  EXPECT_EQ(f.ws.HeaderLines[0], " SK ");
  EXPECT_EQ(f.ws.HeaderLines[5], " SP ");
  EXPECT_EQ(f.ws.HeaderLines[6], "");
  EXPECT_EQ(f.ws.HeaderSelected, -1);
}

TEST(XColumn, YofXCopiesTheXColumnAndClearsIt) {
  Fixture f;
  // Column B holds 0, 10, 20 and 30.
  f.Fill(1, 0, 3, 10);
  f.Col(1).Descriptor().path = ".T";
  f.Fill(0, 0, 3);
  f.Col(0).xSlot = &f.Col(1);
  // With Y of X and auto X on, the X column follows A's link to B, whose values fill the Xvals
  // grid column and whose range 0 to 3 sets XLow and XHigh.
  f.ws.YofXClick(true);
  f.ws.XautClick(true);
  EXPECT_EQ(f.ws.XColumn, 1);
  EXPECT_EQ(f.ws.XnameLbl, "B  = x val: .T");
  EXPECT_EQ(f.ws.GridText(1, f.ws.RowOf(2)), "     20.00000");
  EXPECT_EQ(f.ws.GridText(1, 0), "  B ");
  EXPECT_EQ(f.ws.XLow, 0);
  EXPECT_EQ(f.ws.XHigh, 3);
  // Turning Y of X off clears the label and the X values, and switches auto X off.
  f.ws.YofXClick(false);
  EXPECT_EQ(f.ws.XnameLbl, "");
  EXPECT_EQ(f.ws.GridText(1, f.ws.RowOf(2)), "");
  EXPECT_FALSE(f.ws.XAuto);
}

TEST(Labels, RowUseAndFile) {
  Fixture f;
  // The defaults are rows 0 to 400, no attached file, and flexible digits.
  EXPECT_EQ(f.ws.RowUseLbl, "Low=      0      High=    400");
  EXPECT_EQ(f.ws.Label4, "Current DSDir path in file <NO FILE>");
  EXPECT_EQ(f.ws.DecimalSpec[0], -2);
}

// ---- Window life ----

TEST(Close, AsksWhenUnsavedYesKeepsNoFreesEverything) {
  Fixture f;
  // The store is attached so that FormClose has a file to detach.
  f.Attach();
  f.Fill(0, 0, 2);
  f.Col(0).modified = true;
  f.ws.Formula[0] = "B";
  f.prompts.answers = {platform::Answer::Yes};
  // Yes means return to the worksheet, so the close is refused and nothing is freed.
  EXPECT_FALSE(f.ws.FormCloseQuery());
  EXPECT_EQ(f.prompts.questions.back(), "Some data may not have been saved!--Return to worksheet??");
  EXPECT_TRUE(f.Col(0).IsOpen());
  EXPECT_TRUE(f.Col(0).modified);
  f.prompts.answers = {platform::Answer::No};
  // After No the close proceeds, and FormClose frees the series, clears the formulas and detaches
  // the store.
  EXPECT_TRUE(f.ws.FormCloseQuery());
  f.ws.FormClose();
  EXPECT_FALSE(f.Col(0).IsOpen());
  EXPECT_EQ(f.ws.Formula[0], "");
  EXPECT_FALSE(f.store.IsAttached());
  EXPECT_EQ(f.ws.Label4, "Current DSDir path in file <NO FILE>");
  // Nothing modified: no question.
  size_t asked = f.prompts.questions.size();
  EXPECT_TRUE(f.ws.FormCloseQuery());
  EXPECT_EQ(f.prompts.questions.size(), asked);
}

// ---- Menu positions ----

TEST(Menu, ZeroTopBottom) {
  Fixture f;
  f.Fill(0, -398, 2);
  // Bottom makes the last index, 2, current and puts index 2 - 4 = -2 on the top row.
  f.ws.BottomClick();
  EXPECT_EQ(f.ws.IndexOfRow(f.ws.TopRow), -2);
  EXPECT_EQ(f.ws.CurrentIndex(), 2);
  f.ws.TopClick();
  EXPECT_EQ(f.ws.IndexOfRow(f.ws.TopRow), -398);
  EXPECT_EQ(f.ws.CurrentIndex(), -398);
  f.store.NewSeries(f.Col(0), false, "");
  f.store.PutVal(f.Col(0), -399, 1);
  // The last index is now -399, and -399 - 4 is below the grid, so the top row is clamped to -400.
  f.ws.BottomClick();  // would ask for index -403 on top
  EXPECT_EQ(f.ws.IndexOfRow(f.ws.TopRow), -400);
  EXPECT_EQ(f.ws.CurrentIndex(), -399);
  f.ws.ZeroClick();
  EXPECT_EQ(f.ws.IndexOfRow(f.ws.TopRow), 0);
  EXPECT_EQ(f.ws.CurrentIndex(), 0);
  f.ws.SetCurrentColumn(4);  // no series: Top and Bottom go to 0
  f.ws.ScrollToIndex(50);
  f.ws.BottomClick();
  EXPECT_EQ(f.ws.IndexOfRow(f.ws.TopRow), 0);
}

TEST(Menu, ChangeAllDecimalSpecsRedrawsEveryColumn) {
  Fixture f;
  f.Fill(0, 0, 1, 1.25);
  f.Fill(509, 0, 1, 1.25);
  // The column shows 1.25 with one decimal, at width 13.
  f.window.digits = 1;
  f.ws.ChangeAllDecimalSpecsClick();
  // The dialog is offered -2, the default spec.
  EXPECT_EQ(f.window.startSpec, -2);
  EXPECT_EQ(f.ws.CellText(0, 1), "          1.2");
  EXPECT_EQ(f.ws.CellText(509, 1), "          1.2");
  f.window.digits.reset();
  f.ws.ChangeAllDecimalSpecsClick();  // Cancel changes nothing
  // Column D has no series, yet its spec is 1, so the change reached every column; the cancelled
  // second run left it alone.
  EXPECT_EQ(f.ws.DecimalSpec[3], 1);
}

// ---- Dialog rules ----

TEST(Dialogs, SeriesNameRule) {
  EXPECT_TRUE(IsLegalSeriesName("a.b.c"));
  // ".A." plus 27 letters is 30 characters and is accepted; one more letter is refused.
  EXPECT_TRUE(IsLegalSeriesName(".A." + std::string(27, 'x')));
  EXPECT_FALSE(IsLegalSeriesName(".A." + std::string(28, 'x')));
  // The characters *, & and ? are refused wherever they appear, as is the no-name text; the empty
  // name and double dots pass.
  EXPECT_FALSE(IsLegalSeriesName("x*y"));
  EXPECT_FALSE(IsLegalSeriesName("a&"));
  EXPECT_FALSE(IsLegalSeriesName("a?b"));
  EXPECT_FALSE(IsLegalSeriesName(kNoName));
  EXPECT_TRUE(IsLegalSeriesName(""));
  EXPECT_TRUE(IsLegalSeriesName("a..b"));
}

TEST(Dialogs, NameDialogStoresAndSplitsTheDescription) {
  Fixture f;
  // Two 53-character lines are stored as one comment of 107 characters, one character longer than
  // both, and NameDialogFill splits them back.
  std::string l1(53, 'a'), l2(53, 'b');
  EXPECT_FALSE(NameDialogAccept(f.sheet, 4, "x*y", l1, l2));
  EXPECT_EQ(f.prompts.messages.back(), "Name has illegal form");
  EXPECT_FALSE(f.Col(4).IsOpen());
  EXPECT_TRUE(NameDialogAccept(f.sheet, 4, ".P.S", l1, l2));
  EXPECT_EQ(f.Col(4).Header().comment.size(), 107u);
  NameDialogTexts t = NameDialogFill(f.sheet, 4);
  EXPECT_EQ(t.caption, "Edit Series Name and description for: E ");
  EXPECT_EQ(t.name, ".P.S");
  EXPECT_EQ(t.line1, l1);
  EXPECT_EQ(t.line2, l2);
  // A single line with an empty second line is stored as it is.
  EXPECT_TRUE(NameDialogAccept(f.sheet, 4, ".P.S", "only", ""));
  EXPECT_EQ(f.Col(4).Header().comment, "only");
  t = NameDialogFill(f.sheet, 5);
  EXPECT_EQ(t.name, "");
}

TEST(Dialogs, RowUseLimits) {
  Fixture f;
  // Leading blanks are skipped, and the extremes -400 and 12000 are accepted.
  EXPECT_TRUE(RowUseAccept(f.sheet, "  -400", " 12000"));
  EXPECT_EQ(f.sheet.RowUseLow, -400);
  EXPECT_EQ(f.sheet.RowUseHigh, 12000);
  EXPECT_TRUE(RowUseAccept(f.sheet, "5", "5"));
  const std::string bad = "Row use limits are out of range or low is bigger than high!";
  // Each case is out of range or has low above high: a message is shown and the limits stay at 5.
  for (auto [lo, hi] : {std::pair{"-401", "0"}, {"0", "12001"}, {"6", "5"}}) {
    EXPECT_FALSE(RowUseAccept(f.sheet, lo, hi)) << lo;
    EXPECT_EQ(f.prompts.messages.back(), bad);
  }
  EXPECT_EQ(f.sheet.RowUseLow, 5);
  // A non-integer beeps instead of showing a message.
  EXPECT_FALSE(RowUseAccept(f.sheet, "1.5", "7"));
  EXPECT_EQ(f.prompts.beeps, 1);
  EXPECT_EQ(RowUseText(-400), "  -400");
}

TEST(Dialogs, ValueEntry) {
  platform::ScriptedPrompts prompts;
  // The text is width 15, as in the CellFormat ValueEntry case.
  EXPECT_EQ(RealEntryText(0.01), "     0.01000000");
  EXPECT_EQ(RealEntryAccept("     0.01000000"), 0.01);
  EXPECT_EQ(RealEntryAccept("-2e3"), -2000.0);
  // Unparsable text gives no value and beeps through the local prompts.
  EXPECT_FALSE(RealEntryAccept("two"));
  EXPECT_EQ(prompts.beeps, 1);
}

// ---- Pickers ----

struct PickerFixture : Fixture {
  // Each series is saved from column 0, refilled by Fill every time; the final FreeSeries leaves
  // the column empty.
  PickerFixture() {
    Attach();
    store.MakeDSDir(".P");
    store.MakeDSDir(".A");
    store.MakeDSDir(".A.B");
    for (const char* p : {".P.S1", ".P.S2", ".A.S", ".A.B.T"}) {
      Fill(0, 0, 3);
      store.SaveSeries(Col(0), p);
      EXPECT_FALSE(store.FailureFlag) << p;
    }
    store.FreeSeries(Col(0));
  }
};

TEST(Pickers, SingleModeAsksAgainForWildcardsDropDownListsMatches) {
  PickerFixture f;
  PickerState st;
  // In single mode a wildcard is not an answer; the drop-down lists the matches in order, and an
  // exact name lists nothing.
  BeginPickOne(st, false, "", "Select the X series:");
  EXPECT_EQ(st.caption, "Select one series in DSF");
  EXPECT_FALSE(PickerAccepts(st, ".P.*"));
  EXPECT_TRUE(PickerAccepts(st, ".P.S1"));
  std::vector<std::string> list = PickerDropDown(f.sheet, st, ".P.*");
  EXPECT_EQ(list, (std::vector<std::string>{".P.S1", ".P.S2"}));
  EXPECT_TRUE(PickerDropDown(f.sheet, st, ".P.S1").empty());
  // In text mode wildcards are accepted and the path given is remembered.
  BeginPickText(st, ".Q", "Series to load");
  EXPECT_TRUE(PickerAccepts(st, ".P.*"));
  EXPECT_EQ(st.rememberedPath, ".Q");
}

TEST(Pickers, TreePathsOfDSDirsAndSeries) {
  PickerFixture f;
  f.store.ShowDSFTree(true);
  const TreeNode& root = f.store.Tree;
  // Returns the child's index by caption, or -1.
  auto find = [](const TreeNode& n, const std::string& cap) {
    for (size_t k = 0; k < n.children.size(); ++k)
      if (n.children[k].caption == cap) return int(k);
    return -1;
  };
  int a = find(root, "A");
  ASSERT_GE(a, 0);
  int b = find(root.children[size_t(a)], "B");
  int s = find(root.children[size_t(a)], "S");
  ASSERT_GE(b, 0);
  ASSERT_GE(s, 0);
  // A directory path ends in "&" unless the flag is true; a series path has no suffix, and an
  // empty route gives "".
  EXPECT_EQ(PickTreePath(root, {a, b}, false), ".A.B&");
  EXPECT_EQ(PickTreePath(root, {a, b}, true), ".A.B");
  EXPECT_EQ(PickTreePath(root, {a, s}, false), ".A.S");
  EXPECT_EQ(PickTreePath(root, {}, false), "");
}

// ---- The selection prompt and its steps ----

TEST(Prompt, SingleAndRangeTakeTheGridSelectionOrTypedLetters) {
  Fixture f;
  f.ws.BeginColumnSelect("Column to name:", kOpName);
  EXPECT_TRUE(f.ws.PromptVisible);
  EXPECT_FALSE(f.ws.Edit2Shown);
  EXPECT_EQ(f.ws.Label2, " ");
  // Grid column 4 is data column 2, "C ".
  f.ws.SelectionLeft = f.ws.SelectionRight = 4;
  f.ws.UpdateSelectionEdits();
  EXPECT_EQ(f.ws.Edit1, "C ");
  f.window.names = {".N1"};
  // OK runs the name step: the window uses ".N1" to name C and the prompt closes.
  f.ws.CSelOKClick();
  EXPECT_FALSE(f.ws.PromptVisible);
  EXPECT_EQ(f.window.nameDialogs, 1);
  EXPECT_EQ(f.Col(2).Descriptor().path, ".N1");
  EXPECT_EQ(f.ws.HeaderLines[2], " C        .N1");

  f.ws.BeginColumnRangeSelect("Range of columns to save:", kOpSaveRange);
  EXPECT_EQ(f.ws.Label2, "to");
  // "zz" clamps to column 509 at both ends.
  f.ws.Edit1 = "zz";  // typed letters are clamped
  f.ws.Edit2 = "zz";
  f.ws.CSelOKClick();
  EXPECT_EQ(f.ws.FirstSelCol, 509);
  EXPECT_EQ(f.ws.LastSelCol, 509);

  // Cancel runs nothing.
  f.ws.BeginColumnSelect("Column to name:", kOpName);
  // Cancel closes the prompt and opens no name dialog.
  f.ws.CSelCanClick();
  EXPECT_EQ(f.window.nameDialogs, 1);
  EXPECT_FALSE(f.ws.PromptVisible);
  EXPECT_FALSE(f.ws.SingleSelectActive);
}

TEST(Prompt, SaveRangeAsksForUnnamedColumnsAndStopsAtTheStoresFailure) {
  Fixture f;
  f.Attach();
  f.Fill(0, 0, 2);
  f.Col(0).Descriptor().path = ".S0";
  f.Fill(1, 0, 2);  // unnamed: asked, cancelled, skipped
  f.Fill(2, 0, 2);  // unnamed: asked, named
  f.Fill(3, 0, 2);
  f.Col(3).Descriptor().path = ".D.";  // legal by the rule, refused by the store
  f.Fill(4, 0, 2);
  f.Col(4).Descriptor().path = ".S4";
  // The first dialog is cancelled, so B is skipped; the second names C ".S2".
  f.window.names = {"", ".S2"};
  f.ws.BeginColumnRangeSelect("Range of columns to save:", kOpSaveRange);
  f.ws.Edit1 = "A";
  f.ws.Edit2 = "E";
  f.ws.CSelOKClick();
  // Only the unnamed columns B and C are asked about.
  EXPECT_EQ(f.window.nameDialogs, 2);
  // Because EditSeriesName names ws->FirstSelCol, the save leaves it at C, the last column asked
  // about.
  EXPECT_EQ(f.ws.FirstSelCol, 2);
  EXPECT_FALSE(f.Col(0).modified);
  // D's ".D." fails in the store, so E is never saved.
  EXPECT_TRUE(f.store.FailureFlag);
  ASSERT_FALSE(f.prompts.messages.empty());
  // Saved before the failure, not after it.
  bool failure;
  DSDirEntry e;
  f.store.FindDSFEntry(".S2", failure, e);
  EXPECT_TRUE(e.Used());
  f.store.FindDSFEntry(".S4", failure, e);
  EXPECT_FALSE(e.Used());
}

TEST(Prompt, LoadXSetYofXSetAndDecimals) {
  Fixture f;
  f.Attach();
  f.store.MakeDSDir(".L");
  f.Fill(0, 0, 3);
  f.store.SaveSeries(f.Col(0), ".L.S1");
  f.Fill(0, 0, 3, 2);
  f.store.SaveSeries(f.Col(0), ".L.S2");
  f.store.FreeSeries(f.Col(0));
  // The "&" path loads every series under .L into successive columns from D, so E holds S2's
  // doubled values, 6 at index 3.
  f.ws.SeriesPath = ".L.&";
  f.ws.BeginColumnSelect("Column at which to start loading:", kOpLoadSeries);
  f.ws.Edit1 = "D";
  f.ws.CSelOKClick();
  ASSERT_TRUE(f.Col(3).IsOpen());
  ASSERT_TRUE(f.Col(4).IsOpen());
  EXPECT_EQ(f.ws.CellText(4, 3), "      6.00000");

  f.ws.BeginColumnSelect("Select a Current X Column", kOpXSet);
  f.ws.Edit1 = "D";
  f.ws.CSelOKClick();
  EXPECT_EQ(f.ws.XColumn, 3);
  // E and F are linked to X column D, and E's header shows "(D )".
  f.ws.BeginColumnRangeSelect("", kOpYofXSet);
  f.ws.Edit1 = "E";
  f.ws.Edit2 = "F";
  f.ws.CSelOKClick();
  EXPECT_EQ(f.Col(4).xSlot, &f.Col(3));
  EXPECT_EQ(f.ws.HeaderLines[4], " E (D )   .L.S2");
  // With no X column, the Y of X step clears E's link.
  f.ws.ClearXClick();
  f.ws.BeginColumnRangeSelect("", kOpYofXSet);
  f.ws.Edit1 = "E";
  f.ws.Edit2 = "E";
  f.ws.CSelOKClick();
  EXPECT_EQ(f.Col(4).xSlot, nullptr);  // no X column: the link is cleared

  // Three decimals apply only to E, so D's spec stays at -2; the dialog is offered E's spec of -2.
  f.window.digits = 3;
  f.ws.BeginColumnRangeSelect("Specify range of columns", kOpDecimals);
  f.ws.Edit1 = "E";
  f.ws.Edit2 = "E";
  f.ws.CSelOKClick();
  EXPECT_EQ(f.window.startSpec, -2);
  EXPECT_EQ(f.ws.CellText(4, 3), "        6.000");
  EXPECT_EQ(f.ws.DecimalSpec[3], -2);
}

}  // namespace
}  // namespace krv::series
