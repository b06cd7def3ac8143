// Series arithmetic: a table of operations on small series, each with the
// values it leaves, FailureFlag and the messages shown; then the choices
// that a table row cannot show (precision, modified marks, untouched slots).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "platform/user_prompts.h"
#include "series/series_arithmetic.h"
#include "series/tests/series_text.h"
#include "testing/case_name.h"

namespace krv::series {
namespace {

// Each test gets a fresh fixture. The prompts collect the messages shown. The sheet is declared
// after the store, so it is built on a constructed store and its column slots go before the store
// does.
struct Fx {
  platform::ScriptedPrompts prompts;
  SeriesStore store;
  WorksheetState sheet{store};
  // Column c of the worksheet's table. The table rows use column 9 for results and columns 0, 1
  // and 8 for sources and intermediate values.
  ColumnSlot& Col(int c) { return sheet.ColumnSlots[size_t(c)]; }
  // Fills column c from index lo with the words of `values`, where "-" is a gap.
  void Set(int c, int lo, const std::string& values) { SetValues(store, Col(c), lo, values); }
  std::string Dump(int c) { return ValuesText(Col(c)); }
};

// One table case. `result` is the text Dump makes of column 9, `flag` is the FailureFlag expected,
// and `messages` are the boxes expected in order; the default means none is shown.
struct Row {
  const char* name;
  std::function<void(Fx&)> run;  // prepares and runs, result in column 9
  const char* result;
  bool flag;
  std::vector<std::string> messages = {};
};

class Arithmetic : public ::testing::TestWithParam<Row> {};

// FailureFlag is read before Dump, since a read such as an in-range GetVal clears it and would
// hide the flag the operation left.
TEST_P(Arithmetic, Case) {
  const Row& r = GetParam();
  Fx f;
  r.run(f);
  bool flag = f.store.FailureFlag;
  EXPECT_EQ(f.Dump(9), r.result);
  EXPECT_EQ(flag, r.flag);
  EXPECT_EQ(f.prompts.messages, r.messages);
}

// exp(88.7) is about 3.33e38, which still fits a single. exp(88.8) is about 3.68e38, which is
// beyond the single's largest value of about 3.40e38, so it is stored as a gap.
const char* const kE887 = "0: 3.325977e+38 -";  // exp(88.7), then a gap

// Most lambdas chain SetValues and the operation with the comma operator, in one expression.
const Row kRows[] = {
    // UnaryCalcs.
    {"CumulateStopsAtTheFirstGap",
     [](Fx& f) { f.Set(0, 0, "1 2 - 4"), UnaryCalcs(f.sheet, 'C', f.Col(9), f.Col(0)); },
     "0: 1 3 - -", true},
    {"CumulateStartsAtRowUseLow",
     [](Fx& f) {
       // With RowUseLow 1 the sum starts at index 1: 2, then 2+3=5, then 5+4=9. Index 0 is not
       // written.
       f.Set(0, 0, "1 2 3 4");
       f.sheet.RowUseLow = 1;
       UnaryCalcs(f.sheet, 'c', f.Col(9), f.Col(0));
     },
     "1: 2 5 9", false},
    {"ExpOfBothSidesOfTheLimitWithoutTheMark",
     [](Fx& f) { f.Set(0, 0, "88.7 88.8"), UnaryCalcs(f.sheet, 'E', f.Col(9), f.Col(0)); },
     kE887, false},
    {"LogOfZeroAndNegativeIsAGapWithoutTheMark",
     [](Fx& f) { f.Set(0, 0, "1 0 -1"), UnaryCalcs(f.sheet, 'L', f.Col(9), f.Col(0)); },
     "0: 0 - -", false},
    {"NegationPassesGapsWithTheMark",
     [](Fx& f) { f.Set(0, 0, "1 - -2.5"), UnaryCalcs(f.sheet, 'n', f.Col(9), f.Col(0)); },
     "0: -1 - 2.5", true},
    {"InverseOfZerosWarnsOncePerCall",
     [](Fx& f) { f.Set(0, 0, "0 4 0 0"), UnaryCalcs(f.sheet, 'I', f.Col(9), f.Col(0)); },
     "0: - 0.25 - -", false, {"Inverse OVFL"}},
    {"UnaryInvalidLetterStopsAtTheFirstValue",
     [](Fx& f) { f.Set(0, 0, "- 1 2"), UnaryCalcs(f.sheet, 'Q', f.Col(9), f.Col(0)); },
     "0: -", true, {"Invalid op.,UNARYCALCS"}},
    {"UnaryWithoutSource",
     [](Fx& f) { UnaryCalcs(f.sheet, 'n', f.Col(9), f.Col(0)); },
     "free", true, {"No source for UNARYCALCS N"}},
    {"CumulateBeyondTheSingleRangeIsAGap",
     [](Fx& f) { f.Set(0, 0, "3e38 3e38 -3e38"), UnaryCalcs(f.sheet, 'C', f.Col(9), f.Col(0)); },
     "0: 3e+38 - 3e+38", true},
    {"NothingWhenTheRowUseLimitsCross",
     [](Fx& f) {
       // Low 3 is above high 1, so no index is in range. Column 9 is opened but holds no value,
       // and no flag is set.
       f.Set(0, 0, "1 2 3 4 5");
       f.sheet.RowUseLow = 3;
       f.sheet.RowUseHigh = 1;
       UnaryCalcs(f.sheet, 'N', f.Col(9), f.Col(0));
     },
     "empty", false},

    // ConstCalcs.
    {"PowerOfZeroAndNegatives",
     [](Fx& f) { f.Set(0, 0, "0 -2 4"), ConstCalcs(f.sheet, 'X', f.Col(9), f.Col(0), 0.5); },
     "0: 0 - 2", true},
    {"ZeroToTheZero",
     [](Fx& f) { f.Set(0, 0, "0"), ConstCalcs(f.sheet, 'x', f.Col(9), f.Col(0), 0); },
     "0: 0", false},
    {"ZeroToMinusOne",
     [](Fx& f) { f.Set(0, 0, "0"), ConstCalcs(f.sheet, 'X', f.Col(9), f.Col(0), -1); },
     "0: -", true},
    {"MinusTwoSquared",
     [](Fx& f) { f.Set(0, 0, "-2"), ConstCalcs(f.sheet, 'X', f.Col(9), f.Col(0), 2); },
     "0: -", true},
    {"DivideByAConstant",
     [](Fx& f) { f.Set(0, 0, "1 - 3"), ConstCalcs(f.sheet, '/', f.Col(9), f.Col(0), 2); },
     "0: 0.5 - 1.5", true},
    {"DivideByConstantZero",
     [](Fx& f) { f.Set(0, 0, "1 2"), ConstCalcs(f.sheet, '/', f.Col(9), f.Col(0), 1e-40); },
     "free", true, {"Div by const zero"}},
    {"ProductBeyondTheSingleRangeIsAGap",
     [](Fx& f) { f.Set(0, 0, "2 1e20"), ConstCalcs(f.sheet, '*', f.Col(9), f.Col(0), 1e20); },
     "0: 2e+20 -", true},
    {"ConstInvalidLetter",
     [](Fx& f) { f.Set(0, 0, "1"), ConstCalcs(f.sheet, '-', f.Col(9), f.Col(0), 1); },
     "free", true, {"Invalid op.,CONSTCALCS"}},
    {"ConstWithoutSource",
     [](Fx& f) { ConstCalcs(f.sheet, '+', f.Col(9), f.Col(0), 1); },
     "free", true, {"No source for CONSTCALCS +"}},
    {"ShiftUpOntoItself",
     [](Fx& f) { f.Set(9, 0, "0 1 2 3 4 5 6 7 8 9"), ConstCalcs(f.sheet, 'S', f.Col(9), f.Col(9), 2); },
     "0: 0 1 0 1 2 3 4 5 6 7 8 9", false},
    {"ShiftDownOntoItself",
     [](Fx& f) { f.Set(9, 0, "0 1 2 3 4 5 6 7 8 9"), ConstCalcs(f.sheet, 's', f.Col(9), f.Col(9), -2); },
     "-2: 0 1 2 3 4 5 6 7 8 9 8 9", false},
    {"ShiftCopiesGapsWithoutTheMarkAndRoundsHalfToEven",
     [](Fx& f) { f.Set(0, 0, "1 - 3"), ConstCalcs(f.sheet, 'S', f.Col(9), f.Col(0), 2.5); },
     "2: 1 - 3", false},
    {"ShiftBeyondTheLastIndexSkipsWithTheMark",
     [](Fx& f) {
       // The values at 32764..32767, shifted by 2, land at 32766..32769. Only the first two have a
       // 16-bit index, so the last two are skipped with the mark.
       f.sheet.RowUseHigh = 32767;
       f.Set(0, 32764, "1 2 3 4");
       ConstCalcs(f.sheet, 'S', f.Col(9), f.Col(0), 2);
     },
     "32766: 1 2", true},
    {"ShiftBeyondTheFirstIndexSkipsWithTheMark",
     [](Fx& f) {
       // Shifted by -1, the value at -32768 would go to -32769 and is dropped. The values 2 and 3
       // land at -32768 and -32767.
       f.sheet.RowUseLow = -32768;
       f.Set(0, -32768, "1 2 3");
       ConstCalcs(f.sheet, 'S', f.Col(9), f.Col(0), -1);
     },
     "-32768: 2 3", true},

    // BinaryCalcs.
    {"OnlyTheCommonRange",
     [](Fx& f) {
       // Column 0 spans 0..10 and column 1 spans 5..20. Only 5..10 is common, which gives six
       // sums, 5+100 through 10+100.
       f.Set(0, 0, "0 1 2 3 4 5 6 7 8 9 10");
       f.Set(1, 5, "100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100");
       BinaryCalcs(f.sheet, '+', f.Col(9), f.Col(0), f.Col(1));
     },
     "5: 105 106 107 108 109 110", false},
    {"DivisionByZeroIsAGapWithTheMark",
     [](Fx& f) {
       // 1/2=0.5, 1/0 is a gap with the mark, a gap over 1 stays a gap, and 6/3=2.
       f.Set(0, 0, "1 1 - 6"), f.Set(1, 0, "2 0 1 3");
       BinaryCalcs(f.sheet, '/', f.Col(9), f.Col(0), f.Col(1));
     },
     "0: 0.5 - - 2", true},
    {"DifferenceAndProduct",
     [](Fx& f) {
       // Column 8 gets 5-2=3 and 7-3=4. Column 9 gets 3*2=6 and 4*3=12.
       f.Set(0, 0, "5 7"), f.Set(1, 0, "2 3");
       BinaryCalcs(f.sheet, '-', f.Col(8), f.Col(0), f.Col(1));
       BinaryCalcs(f.sheet, '*', f.Col(9), f.Col(8), f.Col(1));
     },
     "0: 6 12", false},
    {"ProductBeyondTheSingleRange",
     [](Fx& f) {
       // 1e38*10 and -1e38*10 are beyond ±3.4e38, so they become gaps. 1*10 stays 10.
       f.Set(0, 0, "1e38 -1e38 1"), f.Set(1, 0, "10 10 10");
       BinaryCalcs(f.sheet, '*', f.Col(9), f.Col(0), f.Col(1));
     },
     "0: - - 10", true},
    {"BinaryInvalidLetter",
     [](Fx& f) { f.Set(0, 0, "1"), BinaryCalcs(f.sheet, 'X', f.Col(9), f.Col(0), f.Col(0)); },
     "free", true, {"Invalid op.,BINARYCALCS"}},
    {"BinaryWithoutSecondSource",
     [](Fx& f) { f.Set(0, 0, "1"), BinaryCalcs(f.sheet, '*', f.Col(9), f.Col(0), f.Col(1)); },
     "free", true, {"No source for BINARYCALCS *"}},

    // ModifyBinary.
    {"ModifyInPlaceOverTheTargetsRange",
     [](Fx& f) {
       // The target spans 1..7, but RowUseHigh 5 limits the work to 1..5. So: 1/2=0.5, the gap
       // stays, 3/0 becomes a gap with the mark, 4/2=2, 5/2=2.5. The values 6 and 7 are kept.
       f.sheet.RowUseHigh = 5;
       f.Set(9, 1, "1 - 3 4 5 6 7"), f.Set(0, 0, "2 2 2 0 2 2");
       ModifyBinary(f.sheet, '/', f.Col(9), f.Col(0));
     },
     "1: 0.5 - - 2 2.5 6 7", true},
    {"ModifyTinyProductsBecomeZero",
     [](Fx& f) {
       // 1e-20*1e-20=1e-40 is below the single's smallest normal, about 1.18e-38, so PutVal stores
       // 0.
       f.sheet.RowUseHigh = 1;
       f.Set(9, 0, "1e-20 3"), f.Set(0, 0, "1e-20 2");
       ModifyBinary(f.sheet, '*', f.Col(9), f.Col(0));
     },
     "0: 0 6", false},
    {"ModifyBeyondTheSingleRange",
     [](Fx& f) {
       // 3e38+3e38=6e38 is beyond the single's range, so it is a gap. 1+1=2.
       f.sheet.RowUseHigh = 1;
       f.Set(9, 0, "3e38 1"), f.Set(0, 0, "3e38 1");
       ModifyBinary(f.sheet, '+', f.Col(9), f.Col(0));
     },
     "0: - 2", true},
    {"ModifySourceShorterThanTheRowUseRange",
     [](Fx& f) {
       // The source ends at 2 while the range runs to 3, so no cell is changed at all, not even
       // 0..2.
       f.sheet.RowUseHigh = 3;
       f.Set(9, 0, "1 2 3 4"), f.Set(0, 0, "1 1 1");
       ModifyBinary(f.sheet, '+', f.Col(9), f.Col(0));
     },
     "0: 1 2 3 4", true, {"No source for MODIFYBIN +"}},
    {"ModifyWithoutSource",
     [](Fx& f) { f.Set(9, 0, "1"), ModifyBinary(f.sheet, '-', f.Col(9), f.Col(0)); },
     "0: 1", true, {"No source for MODIFYBIN -"}},
    {"ModifyBinaryInvalidLetter",
     [](Fx& f) {
       // 'E' is a unary letter, which the binary routine refuses.
       f.sheet.RowUseHigh = 0;
       f.Set(9, 0, "1"), f.Set(0, 0, "1");
       ModifyBinary(f.sheet, 'E', f.Col(9), f.Col(0));
     },
     "0: 1", true, {"Invalid op.,MODIFYBIN"}},

    // ModifyUnary.
    {"ModifyExpOfBothSidesOfTheLimitWithTheMark",
     [](Fx& f) { f.Set(9, 0, "88.7 88.8"), ModifyUnary(f.sheet, 'E', f.Col(9)); }, kE887, true},
    {"ModifyInverseOfZerosWarnsOncePerCall",
     [](Fx& f) { f.Set(9, 0, "0 0 0.5 0"), ModifyUnary(f.sheet, 'i', f.Col(9)); },
     "0: - - 2 -", true, {"Inverse OVFL"}},
    {"ModifyLogAndNegate",
     [](Fx& f) {
       // log(1)=0, log(-1) is a gap, the gap stays, and log(4)=1.386294. Negation then keeps the
       // gaps and sets the mark.
       f.Set(9, 0, "1 -1 - 4");
       ModifyUnary(f.sheet, 'L', f.Col(9));
       ModifyUnary(f.sheet, 'N', f.Col(9));
     },
     "0: 0 - - -1.386294", true},
    {"ModifyUnaryInvalidLetter",
     [](Fx& f) { f.Set(9, 0, "1"), ModifyUnary(f.sheet, 'C', f.Col(9)); },
     "0: 1", true, {"Invalid op.,MODIFYUN"}},

    // Generated series.
    {"IndexSeries",
     [](Fx& f) {
       // The earlier value at index 5 does not survive: the index series replaces the whole series
       // with -2..2.
       f.sheet.RowUseLow = -2, f.sheet.RowUseHigh = 2;
       f.Set(9, 5, "7");
       MakeIndexSeries(f.sheet, f.Col(9));
     },
     "-2: -2 -1 0 1 2", false},
    {"DifferenceSeriesReplacesTheSeries",
     [](Fx& f) {
       // Starting at 1 with a step of 0.5 over indices 0..3 gives 1, 1.5, 2, 2.5. The earlier
       // value at 5 is gone.
       f.sheet.RowUseHigh = 3;
       f.Set(9, 5, "7");
       MakeDifferenceSeries(f.sheet, f.Col(9), 1, 0.5);
     },
     "0: 1 1.5 2 2.5", false},
    {"DifferenceSeriesBeyondTheSingleRange",
     [](Fx& f) {
       // The series runs 2e38, 3e38, then 4e38 and 5e38, which exceed a single and become gaps.
       f.sheet.RowUseHigh = 3;
       MakeDifferenceSeries(f.sheet, f.Col(9), 2e38, 1e38);
     },
     "0: 2e+38 3e+38 - -", true},
    {"FillKeepsValuesOutsideTheRange",
     [](Fx& f) {
       // Only indices 1..2 take -1. Indices 0 and 3 keep 9.
       f.sheet.RowUseLow = 1, f.sheet.RowUseHigh = 2;
       f.Set(9, 0, "9 9 9 9");
       FillSeriesConstant(f.sheet, f.Col(9), -1);
     },
     "0: 9 -1 -1 9", false},
    {"FillBeyondTheSingleRange",
     [](Fx& f) {
       f.sheet.RowUseHigh = 1;
       FillSeriesConstant(f.sheet, f.Col(9), 1e39);
     },
     "0: - -", true},
    {"GeneratedSeriesStopWhenTheLimitsCross",
     [](Fx& f) {
       // All three generators leave the series as it was when the limits cross, so the value 5 at
       // index 0 survives.
       f.sheet.RowUseLow = 3, f.sheet.RowUseHigh = 1;
       f.Set(9, 0, "5");
       MakeIndexSeries(f.sheet, f.Col(9));
       MakeDifferenceSeries(f.sheet, f.Col(9), 0, 1);
       FillSeriesConstant(f.sheet, f.Col(9), 0);
     },
     "0: 5", false},
};

INSTANTIATE_TEST_SUITE_P(Table, Arithmetic, ::testing::ValuesIn(kRows), testing::CaseName());

// A negative low limit is written with "M" in the path. The range 0..400 holds 401 values, which
// need 13 blocks of 31, and index 400 holds 400.
TEST(Arithmetic, IndexSeriesNamesItsLimits) {
  Fx f;
  f.sheet.RowUseLow = -5, f.sheet.RowUseHigh = 20;
  MakeIndexSeries(f.sheet, f.Col(3));
  EXPECT_EQ(f.Col(3).Descriptor().path, "ixM5to20");
  EXPECT_EQ(f.Col(3).Header().comment, "Index series");
  f.sheet.RowUseLow = 0, f.sheet.RowUseHigh = 400;
  MakeIndexSeries(f.sheet, f.Col(3));
  EXPECT_EQ(f.Col(3).Descriptor().path, "ix0to400");
  EXPECT_EQ(f.store.GetVal(f.Col(3), 400), 400);
}

TEST(Arithmetic, LongSumsAreAccumulatedInDouble) {
  // A single-precision running sum of 0.1 is off by about 0.1 after
  // 10,000 steps; in double it stays at 1000 to the last bit of a single.
  Fx f;
  // 0.1 plus 9999 steps of 0.1 gives 1000 at index 9999.
  f.sheet.RowUseHigh = 10000;
  MakeDifferenceSeries(f.sheet, f.Col(0), 0.1, 0.1);
  EXPECT_EQ(f.store.GetVal(f.Col(0), 9999), 1000.0f);
  // Filling 0..10000 with 0.1 and cumulating from 0 gives 10000*0.1=1000 at index 9999.
  FillSeriesConstant(f.sheet, f.Col(1), 0.1);
  UnaryCalcs(f.sheet, 'C', f.Col(2), f.Col(1));
  EXPECT_EQ(f.store.GetVal(f.Col(2), 9999), 1000.0f);
}

TEST(Arithmetic, InPlaceRoutinesMarkOnlyChanges) {
  Fx f;
  f.sheet.RowUseHigh = 2;
  f.Set(0, 0, "1 2 3");
  f.Set(1, 0, "0 0 0");
  // Set marked the column modified, so the mark is reset here to see what the arithmetic does on
  // its own.
  f.Col(0).modified = false;
  // Adding zeros leaves every cell as it was, so the mark stays off. Multiplying by zero changes
  // every cell.
  ModifyBinary(f.sheet, '+', f.Col(0), f.Col(1));
  EXPECT_FALSE(f.Col(0).modified);
  ModifyBinary(f.sheet, '*', f.Col(0), f.Col(1));
  EXPECT_TRUE(f.Col(0).modified);
  EXPECT_EQ(f.Dump(0), "0: 0 0 0");
}

// Column 9 is never opened. Neither in-place routine opens it, clears the flag or shows a message.
TEST(Arithmetic, InPlaceOnAFreeTargetLeavesEverything) {
  Fx f;
  f.Set(0, 0, "1");
  f.store.FailureFlag = true;  // untouched: nothing happened
  ModifyUnary(f.sheet, 'N', f.Col(9));
  ModifyBinary(f.sheet, '+', f.Col(9), f.Col(0));
  EXPECT_TRUE(f.store.FailureFlag);
  EXPECT_FALSE(f.Col(9).IsOpen());
  EXPECT_TRUE(f.prompts.messages.empty());
}

// The inverse of 0 would show "Inverse OVFL", and column 1 being free would report a missing
// source. With messages off, neither box appears but FailureFlag is still set.
TEST(Arithmetic, MessagesOffSilenceTheBoxesNotTheFlag) {
  Fx f;
  f.store.MessagesOn = false;
  f.Set(0, 0, "0");
  UnaryCalcs(f.sheet, 'I', f.Col(9), f.Col(0));
  UnaryCalcs(f.sheet, 'Z', f.Col(9), f.Col(1));
  EXPECT_TRUE(f.store.FailureFlag);
  EXPECT_TRUE(f.prompts.messages.empty());
}

}  // namespace
}  // namespace krv::series
