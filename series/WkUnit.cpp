// The worksheet without its window.
#include "series/WkUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/hourglass.h"
#include "platform/text.h"
#include "platform/user_prompts.h"
#include "problem_editor/value_entry.h"
#include "series/series_arithmetic.h"
#include "series/worksheet_dialogs.h"
#include "series/worksheet_io.h"

namespace krv::series {

namespace {

// The range of an open, non-empty series; false otherwise.
bool RangeOf(const ColumnSlot& slot, int& lo, int& hi) {
  // The range is inclusive at both ends: lo is base + firstOffset and hi is highest, so base 0,
  // firstOffset 3 and highest 10 give indices 3 to 10.
  if (!slot.IsOpen() || slot.Header().Empty()) return false;
  lo = slot.Header().base + slot.Header().firstOffset;
  hi = slot.Header().highest;
  return true;
}

bool Inside(const ColumnSlot& slot, int index) {
  int lo, hi;
  return RangeOf(slot, lo, hi) && index >= lo && index <= hi;
}

// The stored value at an index inside the range, read without the store's
// bookkeeping (painting must not touch FailureFlag).
float StoredValue(const ColumnSlot& slot, int index) {
  // Precondition: index lies inside the series' range. Cells are counted from base, not from the
  // range's low end, so with base 0 the value at index 5 is Cells()[5].
  return slot.Cells()[size_t(index - slot.Header().base)];
}

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

}  // namespace

// overrides_ holds one map per column from index to cell text; DecimalSpec starts flexible for
// every column.
Worksheet::Worksheet(WorksheetState& state)
    : Formulas(state, Formula), state_(state), store_(state.Store()), overrides_(kColumnCount) {
  DecimalSpec.fill(kSpecFlexible);
}

// Clears the state's back pointer only when it points at this worksheet.
Worksheet::~Worksheet() {
  if (state_.Display == this) state_.Display = nullptr;
}

// ---- Grid geometry ----

void Worksheet::SetCurrentColumn(int column) {
  // Grid column 0 shows row indices and column 1 mirrors the x column, so series column c is grid
  // column c + 2. The move goes through SG1SelectCell, which commits the cell being left and stays
  // put if that fails.
  SG1SelectCell(std::clamp(column, 0, kColumnCount - 1) + 2, CursorRow);
}

void Worksheet::SetCurrentIndex(int index) {
  // The index is clamped into the grid's index range before it becomes a row.
  SG1SelectCell(CursorGridColumn, RowOf(std::clamp(index, FirstGridIndex, LastGridIndex)));
}

void Worksheet::ScrollToColumn(int column) {
  SG1TopLeftChanged(std::clamp(column, 0, kColumnCount - 1) + 2, TopRow);
  window_->ViewMoved();
}

void Worksheet::ScrollToIndex(int index) {
  TopRow = RowOf(std::clamp(index, FirstGridIndex, LastGridIndex));
  window_->ViewMoved();
}

// ---- Cell texts ----

std::string Worksheet::GridText(int gridColumn, int row) const {
  if (row == 0) {
    if (gridColumn == 0) return " Row";
    // While an x column is mirrored its header is copied live; otherwise the header saved by
    // BlankXColumn is shown, or nothing after YofXClick clears it.
    if (gridColumn == 1) return xMirror_ >= 0 ? GridText(xMirror_ + 2, 0) : xHeader_;
    return "  " + ColumnLetters(gridColumn - 2);
  }
  int index = IndexOfRow(row);
  if (gridColumn == 0) return platform::PadLeft(platform::IntToString(index), 6);
  if (gridColumn == 1) return xMirror_ >= 0 ? CellText(xMirror_, index) : std::string();
  return CellText(gridColumn - 2, index);
}

// An override wins, even an empty one, which blanks the cell; without one the text is drawn from
// the series: empty outside the range, "----" for a missing value, else the value at width 13.
std::string Worksheet::CellText(int column, int index) const {
  const auto& over = overrides_[size_t(column)];
  if (!over.empty()) {
    auto it = over.find(index);
    if (it != over.end()) return it->second;
  }
  const ColumnSlot& slot = state_.ColumnSlots[size_t(column)];
  if (!Inside(slot, index)) return {};
  float v = StoredValue(slot, index);
  if (IsMissing(v)) return "----";
  return FormatCellValue(13, DecimalSpec[size_t(column)], v);
}

// Redraws the cell and, when it belongs to the mirrored x column, the mirror too.
void Worksheet::SetCellOverride(int column, int index, const std::string& text) {
  overrides_[size_t(column)][index] = text;
  window_->CellChanged(column, index);
  if (column == xMirror_) window_->ColumnChanged(-1);
}

void Worksheet::SetCellText(int column, int index, const std::string& text) {
  SetCellOverride(column, index, Cut(text, 255));
}

// ---- Redrawing ----

void Worksheet::ShowCell(int column, int index) {
  // Reads through the store's GetVal and formats at width 12, cut to 31 characters. The text is
  // kept as an override; on the cursor cell it also becomes CellTextBefore, so StoreCellText sees
  // no edit there.
  ColumnSlot& slot = Slot(column);
  float v = store_.GetVal(slot, int16_t(index));
  std::string text = IsMissing(v) ? "----" : Cut(FormatCellValue(12, DecimalSpec[size_t(column)], v), 31);
  SetCellOverride(column, index, text);
  if (column == CurrentColumn() && index == CurrentIndex()) CellTextBefore = text;
}

// An empty override blanks the cell even where the series has a value.
void Worksheet::ClearCell(int column, int index) {
  SetCellOverride(column, index, "");
  if (column == CurrentColumn() && index == CurrentIndex()) CellTextBefore.clear();
}

// Drops the column's overrides so every cell is drawn from the series again; an unopened slot is
// left alone.
void Worksheet::ShowColumn(int column) {
  ColumnSlot& slot = Slot(column);
  if (!slot.IsOpen()) return;
  overrides_[size_t(column)].clear();
  int lo, hi;
  // A series reaching outside the grid's index range gets one message naming the first index
  // without a row: its low end when that lies below FirstGridIndex, else LastGridIndex + 1.
  if (RangeOf(slot, lo, hi) && (lo < FirstGridIndex || hi > LastGridIndex)) {
    // One message for the first index without a grid row, not one per value.
    int first = lo < FirstGridIndex ? lo : LastGridIndex + 1;
    while (first <= hi && InGrid(first)) ++first;
    float v = StoredValue(slot, first);
    std::string text = IsMissing(v) ? "----" : Cut(FormatCellValue(13, DecimalSpec[size_t(column)], v), 31);
    // The message reads "JC=", the column number, " I=", that index, " S=" and its value as text.
    store_.ShowMessageStr("JC=" + platform::IntToString(column) + " I=" +
                          platform::IntToString(first) + " S=" + text);
  }
  // The cursor cell's baseline follows the new drawing, so the redraw is not taken for an edit.
  if (column == CurrentColumn()) CellTextBefore = CellText(column, CurrentIndex());
  window_->ColumnChanged(column);
  // Redrawing the x column refreshes the x range and label; redrawing the mirrored column repaints
  // column 1.
  if (column == XColumn) ShowXColumnInfo(CurrentColumn());
  else if (column == xMirror_) window_->ColumnChanged(-1);
}

void Worksheet::ClearColumnDisplay(int column) {
  if (!Slot(column).IsOpen()) return;
  // The cells follow the series; what is blanked here is what was drawn or typed.
  overrides_[size_t(column)].clear();
  if (column == CurrentColumn()) CellTextBefore = CellText(column, CurrentIndex());
  window_->ColumnChanged(column);
  if (column == XColumn) ShowXColumnInfo(CurrentColumn());
}

// Builds kHeaderLines lines for the columns from LeftColumn. Each holds the column's letters, its
// x column's letters in brackets or four spaces, "<c>" when modified, and then the formula or the
// series path as ViewFormulas chooses; lines for columns past HighestColumn stay empty.
void Worksheet::RefreshColumnHeaders() {
  int left = LeftColumn();
  for (int k = 0; k < kHeaderLines; ++k) {
    int col = left + k;
    std::string& line = HeaderLines[size_t(k)];
    line.clear();
    if (col > state_.HighestColumn || col >= kColumnCount) continue;
    // The header is two spaces and the letters; characters 1 to 3 keep one space and up to two
    // letters.
    line = GridText(col + 2, 0).substr(1, 3);
    ColumnSlot& slot = Slot(col);
    if (slot.IsOpen()) {
      line += slot.xSlot ? "(" + ColumnLetters(XColumnOf(col)) + ")" : std::string(4, ' ');
      line += slot.modified ? "<c>" : "   ";
      if (ViewFormulas)
        line += " " + Formula[size_t(col)];
      else
        line += slot.Descriptor().path;
    } else if (ViewFormulas) {
      line += " " + Formula[size_t(col)];
    }
    line = Cut(line, kShortMax);
  }
  int sel = CurrentColumn() - left;
  // The cursor column's line is marked, or none (-1) when it is scrolled out of the header lines.
  HeaderSelected = sel >= 0 && sel < kHeaderLines ? sel : -1;
  window_->HeadersChanged();
}

void Worksheet::ShowRowUseLimits() {
  RowUseLbl = "Low=" + platform::PadLeft(platform::IntToString(state_.RowUseLow), 7) +
              "      High=" + platform::PadLeft(platform::IntToString(state_.RowUseHigh), 7);
  window_->LabelsChanged();
}

// Returns -1 for an unopened slot; otherwise the column holding the slot's x series, looked up
// through the state.
int Worksheet::XColumnOf(int column) {
  ColumnSlot& slot = Slot(column);
  if (!slot.IsOpen()) return -1;
  return state_.ColumnOf(slot.xSlot);
}

// With XAuto on, XColumn and XSlot follow the given column's own x series. Column 1 mirrors the x
// column only while YofX is on and both an x slot and column are set; otherwise it is blanked.
// XLow and XHigh give the x range, 0 and -1 meaning none.
void Worksheet::ShowXColumnInfo(int column) {
  if (XAuto) {
    XColumn = XColumnOf(column);
    XSlot = XColumn < 0 ? nullptr : Slot(column).xSlot;
  }
  if (!YofXOff && XSlot && XColumn >= 0) {
    ColumnSlot& x = Slot(XColumn);
    int lo, hi;
    if (x.IsOpen()) {
      // An open but empty x series also gets the empty range 0 to -1.
      if (!RangeOf(x, lo, hi)) lo = 0, hi = -1;
      XLow = lo, XHigh = hi;
      XnameLbl = Cut(ColumnLetters(XColumn) + " = x val: " + x.Descriptor().path, 100);
    } else {
      XnameLbl.clear();
      XLow = 0, XHigh = -1;
    }
    xMirror_ = XColumn;
  } else {
    BlankXColumn();
  }
  window_->ColumnChanged(-1);
  window_->LabelsChanged();
}

void Worksheet::BlankXColumn() {
  XnameLbl.clear();
  if (xMirror_ >= 0) xHeader_ = GridText(xMirror_ + 2, 0);  // the copied header stays
  xMirror_ = -1;
  XLow = 0, XHigh = -1;
}

void Worksheet::ResetWorksheetState() {
  // Matches the starting left grid column, so a first scroll report at the same place does not
  // rebuild the headers.
  LeftColumnSeen = 2;
  XSlot = nullptr;
  XColumn = -1;
  state_.HighestColumn = kColumnCount - 1;
  // The slots own their series; the table is empty when this runs at start.
  DecimalSpec.fill(kSpecFlexible);
  store_.SetCurrentDSDir(".");
  YofXOff = true;
  XAuto = false;
  ConstValue = 0, DiffStart = 0, DiffStep = 0.01, FillValue = 0, DiffEnd = 1.0;
}

// ---- Commits ----

bool Worksheet::StoreCellText(int column, int index) {
  if (column < 0 || column >= kColumnCount || !InGrid(index)) return true;
  ColumnSlot& slot = Slot(column);
  bool wasModified = slot.IsOpen() && slot.modified;
  auto& over = overrides_[size_t(column)];
  auto typed = over.find(index);
  // The compared text is cut to 67 characters.
  std::string t = Cut(CellText(column, index), 67);
  if (t == CellTextBefore || typed == over.end()) {
    // Unchanged, or drawn from the series itself: the two agree already.
  } else if (t.empty()) {
    int lo, hi;
    if (RangeOf(slot, lo, hi) && index >= lo && index <= hi) {
      bool deleted = (index == lo || index == hi) && store_.DeleteEndValue(slot, int16_t(index));
      if (deleted)
        RefreshColumnHeaders();
      else
        ShowCell(column, index);  // the stored value comes back
    }
  } else {
    std::optional<double> value;
    // "----" stores a missing value only inside the range; outside it leaves no value, so the cell
    // is refused.
    if (t == "----") {
      if (Inside(slot, index)) value = double(MissingValue);
    } else {
      // Leading spaces are skipped before parsing.
      size_t b = t.find_first_not_of(' ');
      value = pe::ParseSingleValue(std::string_view(t).substr(b == std::string::npos ? t.size() : b));
    }
    if (!value) {
      platform::Prompts().Beep();
      return false;  // the cell keeps the typed text
    }
    // A value typed into an unopened column opens a new series there first.
    if (!slot.IsOpen()) {
      store_.NewSeries(slot, false, "");
      RefreshColumnHeaders();
    }
    int lo, hi;
    // Measured before the value is written: for range 3 to 10, index 12 or 1 leaves a gap of at
    // least one index, and then the whole column is redrawn instead of the one cell.
    bool gap = RangeOf(slot, lo, hi) && (index > hi + 1 || index < lo - 1);
    double v = *value;
    // Magnitudes below about the smallest normal float are written as 0.
    if (std::fabs(v) < 1.2e-38) v = 0;
    store_.PutVal(slot, int16_t(index), v);
    if (gap)
      ShowColumn(column);
    else
      ShowCell(column, index);
    // The first modification of a series adds "<c>" to its header.
    if (!wasModified) RefreshColumnHeaders();
  }
  // The stored text, cut to 31 characters, becomes the baseline for the next comparison.
  CellTextBefore = Cut(CellText(column, index), 31);
  return true;
}

std::string Worksheet::CommitErrorText(int column, int index) {
  return "Error at " + platform::IntToString(column) + "," + platform::IntToString(index);
}

// On refusal the message names the column number and the index.
bool Worksheet::CommitCurrentCell() {
  if (StoreCellText(CurrentColumn(), CurrentIndex())) return true;
  store_.ShowMessageStr(CommitErrorText(CurrentColumn(), CurrentIndex()));
  return false;
}

// ---- Window life ----

void Worksheet::FormCreate() {
  state_.Display = this;
  SingleSelectActive = RangeSelectActive = false;
  FirstGridIndex = kFirstGridIndex;
  LastGridIndex = kLastGridIndex;
  for (auto& f : Formula) f.clear();
  state_.RowUseLow = 0;
  state_.RowUseHigh = 400;
  ShowRowUseLimits();
  TopRow = RowOf(0);
  LeftGridColumn = 2;
  ResetWorksheetState();
  CellTextBefore.clear();
  CursorGridColumn = 2;
  CursorRow = RowOf(0);
  SelectionLeft = SelectionRight = 2;
  SetFileLabels();
  RefreshColumnHeaders();
  window_->ViewMoved();
}

// Answering Yes keeps the worksheet open; any other answer, or no modified series, lets it close
// and clears every slot's modified flag.
bool Worksheet::FormCloseQuery() {
  bool modified = std::any_of(state_.ColumnSlots.begin(), state_.ColumnSlots.end(),
                              [](const ColumnSlot& s) { return s.IsOpen() && s.modified; });
  if (modified && platform::Prompts().Ask("Some data may not have been saved!--Return to worksheet??",
                                          false) == platform::Answer::Yes)
    return false;
  for (ColumnSlot& s : state_.ColumnSlots) s.modified = false;
  return true;
}

// Each open series in FirstSelCol to LastSelCol has its drawing cleared before it is freed, since
// ClearColumnDisplay does nothing for an unopened slot.
void Worksheet::EraseColumnRange() {
  for (int k = FirstSelCol; k <= LastSelCol; ++k) {
    if (!Slot(k).IsOpen()) continue;
    ClearColumnDisplay(k);
    store_.FreeSeries(Slot(k));
    window_->ColumnChanged(k);
  }
  RefreshColumnHeaders();
}

// Frees every column's series, blanks the x mirror and all cell texts, closes the store and resets
// the labels. OnClose runs last, so the owner sees the worksheet already emptied.
void Worksheet::FormClose() {
  for (auto& f : Formula) f.clear();
  FirstSelCol = 0;
  LastSelCol = kColumnCount - 1;
  EraseColumnRange();
  // Every series is gone: no X series remains to be shown.
  XSlot = nullptr;
  XColumn = -1;
  BlankXColumn();
  for (auto& over : overrides_) over.clear();
  CellTextBefore.clear();
  store_.CloseDSF();
  Label4 = "Current DSDir path in file <NO FILE>";
  DSDirLbl.clear();
  window_->ColumnChanged(-1);
  window_->LabelsChanged();
  if (OnClose) OnClose();
}

void Worksheet::SetFileLabels() {
  Label4 = store_.AttachedDSFPath.empty() ? "Current DSDir path in file <NO FILE>"
                                          : "Current DSDir path in file " + store_.AttachedDSFPath;
  DSDirLbl = store_.CurrentDSDirPath;
  window_->LabelsChanged();
}

// ---- Grid events ----

bool Worksheet::SG1SelectCell(int gridColumn, int row) {
  gridColumn = std::clamp(gridColumn, 2, kGridColumnCount - 1);
  row = std::clamp(row, 1, kGridRowCount - 1);
  if (!StoreCellText(CurrentColumn(), CurrentIndex())) return false;
  bool columnChanged = gridColumn != CursorGridColumn;
  CursorGridColumn = gridColumn;
  CursorRow = row;
  if (!SingleSelectActive && !RangeSelectActive) SelectionLeft = SelectionRight = gridColumn;
  int sel = CurrentColumn() - LeftColumn();
  HeaderSelected = sel >= 0 && sel < kHeaderLines ? sel : -1;
  window_->HeadersChanged();
  CellTextBefore = Cut(CellText(CurrentColumn(), CurrentIndex()), 31);
  if (columnChanged) ShowXColumnInfo(CurrentColumn());
  window_->ViewMoved();
  return true;
}

void Worksheet::SG1Exit() {
  CommitCurrentCell();
}

// Blanks the cursor cell and, inside the series' range, draws the stored value back, so both the
// text and the baseline restart from the series.
void Worksheet::SG1KeyPress() {
  int c = CurrentColumn(), i = CurrentIndex();
  ClearCell(c, i);
  if (Inside(Slot(c), i)) ShowCell(c, i);
}

// Headers are rebuilt only when the leftmost grid column changes.
void Worksheet::SG1TopLeftChanged(int leftGridColumn, int topRow) {
  TopRow = std::clamp(topRow, 1, kGridRowCount - 1);
  LeftGridColumn = std::clamp(leftGridColumn, 2, kGridColumnCount - 1);
  if (LeftGridColumn != LeftColumnSeen) {
    LeftColumnSeen = LeftGridColumn;
    RefreshColumnHeaders();
  }
}

void Worksheet::SG1DrawCell() {
  if (SelectionPending) UpdateSelectionEdits();
}

// line counts from LeftColumn. While a single-column prompt is open, the click also moves the
// selection and the prompt's edit box.
void Worksheet::HeaderClick(int line) {
  if (line < 0 || line >= kHeaderLines) return;
  SetCurrentColumn(LeftColumn() + line);
  if (SingleSelectActive) {
    SelectionLeft = SelectionRight = CursorGridColumn;
    UpdateSelectionEdits();
  }
}

// Only in a single-column prompt: a double click picks the column and confirms it.
void Worksheet::HeaderDoubleClick(int line) {
  if (!SingleSelectActive) return;
  HeaderClick(line);
  CSelOKClick();
}

// ---- The column-selection prompt ----

void Worksheet::BeginColumnSelect(const std::string& prompt, uint8_t code) {
  // code goes to PendingOp and runs when the prompt is confirmed; the second edit box is hidden
  // for a single column.
  PendingOp = code;
  Label2 = " ";
  Edit2 = " ";
  Edit2Shown = false;
  PromptCaption = Cut(prompt, 67);
  RangeSelectActive = false;
  SingleSelectActive = true;
  SelectionLeft = SelectionRight = CursorGridColumn;
  UpdateSelectionEdits();
  PromptVisible = true;
  SelectionPending = true;
  window_->PromptChanged();
}

void Worksheet::BeginColumnRangeSelect(const std::string& prompt, uint8_t code) {
  PendingOp = code;
  Label2 = "to";
  Edit2Shown = true;
  PromptCaption = Cut(prompt, 67);
  SingleSelectActive = false;
  RangeSelectActive = true;
  SelectionLeft = SelectionRight = CursorGridColumn;
  UpdateSelectionEdits();
  PromptVisible = true;
  SelectionPending = true;
  window_->PromptChanged();
}

// Grid columns become series columns by subtracting 2, never below 0; the second box changes only
// for a range.
void Worksheet::UpdateSelectionEdits() {
  if (!SingleSelectActive && !RangeSelectActive) return;
  FirstSelCol = std::max(0, SelectionLeft - 2);
  Edit1 = ColumnLetters(FirstSelCol);
  if (RangeSelectActive) {
    LastSelCol = std::max(0, SelectionRight - 2);
    Edit2 = ColumnLetters(LastSelCol);
  }
  window_->PromptChanged();
}

void Worksheet::ClosePrompt() {
  SingleSelectActive = RangeSelectActive = false;
  PromptVisible = false;
  SelectionLeft = SelectionRight = CursorGridColumn;  // the highlight collapses to the cursor
  window_->PromptChanged();
}

// Typed letters are parsed, limited by HighestColumn. The prompt is closed before the pending step
// runs because several steps open the next prompt through BeginColumnSelect, which a later close
// would hide.
void Worksheet::CSelOKClick() {
  SelectionPending = false;
  if (SingleSelectActive || RangeSelectActive) {
    FirstSelCol = ParseColumnLetters(Edit1, state_.HighestColumn);
    if (RangeSelectActive) LastSelCol = ParseColumnLetters(Edit2, state_.HighestColumn);
  }
  ClosePrompt();
  RunPendingColumnOp();
}

void Worksheet::CSelCanClick() {
  ClosePrompt();
}

// FailureFlag is cleared so an earlier failure does not carry into this step. Multi-column steps
// chain: each stores its column in OperandCol1 or OperandCol2 and opens the next prompt, so a
// binary operation takes C1, then C2, then the destination, and only then calls BinaryCalcs.
// Headers are rebuilt after every step.
void Worksheet::RunPendingColumnOp() {
  store_.FailureFlag = false;
  switch (PendingOp) {
    case kOpName:
      window_->EditSeriesName();
      break;
    case kOpLoadSeries:
      store_.LoadSeriesToColumns(state_, FirstSelCol, SeriesPath);
      break;
    case kOpSaveRange:
      SaveColumnRange();
      break;
    case kOpReadText:
      ReadTXTTable(state_, TxtFileName, FirstSelCol);
      break;
    case kOpWriteTextHeaders:
    case kOpWriteTextPlain:
      WriteTXTTable(state_, TxtFileName, PendingOp == kOpWriteTextHeaders, FirstSelCol, LastSelCol);
      break;
    case kOpXSet:
      // XSlot points into the slot table, so it follows whatever series that slot holds.
      XSlot = &Slot(FirstSelCol);
      XColumn = FirstSelCol;
      ShowXColumnInfo(CurrentColumn());
      break;
    case kOpYofXSet:
      // Only open slots get the current x series; closed ones in the range are skipped.
      for (int c = FirstSelCol; c <= LastSelCol; ++c)
        if (Slot(c).IsOpen()) Slot(c).xSlot = XSlot;
      break;
    case kOpDecimals: {
      int digits = kSpecFlexible;
      // Cancelled, the specs stay as they were.
      if (window_->EditNumberDisplay(digits)) {
        for (int c = FirstSelCol; c <= LastSelCol; ++c) {
          DecimalSpec[size_t(c)] = int8_t(digits);
          ShowColumn(c);
        }
      }
      break;
    }
    case kOpUnarySource:
      OperandCol1 = FirstSelCol;
      BeginColumnSelect("Specify result destination column:", kOpUnaryDest);
      break;
    case kOpUnaryDest:
      UnaryCalcs(state_, OpChar, Slot(FirstSelCol), Slot(OperandCol1));
      ShowColumn(FirstSelCol);
      break;
    case kOpConstSource:
      OperandCol1 = FirstSelCol;
      BeginColumnSelect("Specify destination column:", kOpConstDest);
      break;
    case kOpConstDest:
      ConstCalcs(state_, OpChar, Slot(FirstSelCol), Slot(OperandCol1), ConstValue);
      ShowColumn(FirstSelCol);
      break;
    case kOpBinarySource1:
      OperandCol1 = FirstSelCol;
      BeginColumnSelect(std::string("[D]=[C1]") + OpChar + "[C2]; Specify C2 source column", kOpBinarySource2);
      break;
    case kOpBinarySource2:
      OperandCol2 = FirstSelCol;
      BeginColumnSelect(std::string("[D]=[C1]") + OpChar + "[C2]; Specify Destination column", kOpBinaryDest);
      break;
    case kOpBinaryDest:
      BinaryCalcs(state_, OpChar, Slot(FirstSelCol), Slot(OperandCol1), Slot(OperandCol2));
      ShowColumn(FirstSelCol);
      break;
    case kOpIndexSeries:
      ClearColumnDisplay(FirstSelCol);
      MakeIndexSeries(state_, Slot(FirstSelCol));
      ShowColumn(FirstSelCol);
      break;
    case kOpDiffStep:
    case kOpDiffEnd:
      DifferenceSeries(PendingOp == kOpDiffEnd);
      break;
    case kOpFill:
      if (window_->EditValue(FillValue, "Fill a series with a constant---Enter constant value:")) {
        FillSeriesConstant(state_, Slot(FirstSelCol), FillValue);
        ShowColumn(FirstSelCol);
      }
      break;
    case kOpSumRange:
      OperandCol1 = FirstSelCol;
      OperandCol2 = LastSelCol;
      BeginColumnSelect("Specify destination column for sum result:", kOpSumDest);
      break;
    case kOpSumDest:
      SumColumnRange();
      break;
    case kOpRangeOp:
      OperandCol1 = FirstSelCol;
      OperandCol2 = LastSelCol;
      BeginColumnSelect(std::string("Calc: [C1]") + OpChar + "[C3]...[C2]" + OpChar + "[C3], Specify [C3]",
                        kOpRangeOpColumn);
      break;
    case kOpRangeOpColumn: {
      platform::Hourglass busy;
      for (int k = OperandCol1; k <= OperandCol2; ++k) {
        ModifyBinary(state_, OpChar, Slot(k), Slot(FirstSelCol));
        ShowColumn(k);
      }
      break;
    }
    case kOpUnaryRange: {
      platform::Hourglass busy;
      for (int k = FirstSelCol; k <= LastSelCol; ++k) {
        ModifyUnary(state_, OpChar, Slot(k));
        ShowColumn(k);
      }
      break;
    }
    case kOpCopy:
    case kOpMove:
      OperandCol1 = FirstSelCol;  // LastSelCol keeps the end of the source block
      BeginColumnSelect("Destination (left column in block)?", PendingOp == kOpCopy ? kOpCopyDest : kOpMoveDest);
      break;
    case kOpCopyDest:
      CopyColumnBlock();
      break;
    case kOpMoveDest:
      MoveColumnBlock();
      break;
    case kOpEraseColumns:
      EraseColumnRange();
      break;
    case kOpFormulaEdit:
      EditFormulaStep();
      break;
    case kOpRecalcColumn:
      if (!Formula[size_t(FirstSelCol)].empty()) Formulas.ComputeColumnFormula(FirstSelCol);
      break;
    default:
      break;  // codes without a step
  }
  RefreshColumnHeaders();
}

// Asks for the start and then the step or the end; a cancel at any prompt leaves the column
// untouched. From an end value the step spreads the change over the row-use span: start 0, end 1
// and limits 0 and 400 give a step of 1/400 = 0.0025. With low at or above high the previous step
// is kept.
void Worksheet::DifferenceSeries(bool fromEnd) {
  if (!window_->EditValue(DiffStart, "Difference series---Enter starting value (at lower index limit):")) return;
  if (fromEnd) {
    if (!window_->EditValue(DiffEnd, "Difference series---Enter ending value (at upper index limit):")) return;
    if (state_.RowUseLow < state_.RowUseHigh)
      DiffStep = (DiffEnd - DiffStart) / (state_.RowUseHigh - state_.RowUseLow);
  } else if (!window_->EditValue(DiffStep, "Difference series---Enter difference value (term to term):")) {
    return;
  }
  ClearColumnDisplay(FirstSelCol);
  MakeDifferenceSeries(state_, Slot(FirstSelCol), DiffStart, DiffStep);
  ShowColumn(FirstSelCol);
  // In step mode the matching end is recorded: step 0.01 over 0 to 400 from start 0 gives 4.
  if (!fromEnd) DiffEnd = (state_.RowUseHigh - state_.RowUseLow) * DiffStep + DiffStart;  // offered next time
}

// Adds the columns OperandCol1 to OperandCol2 into the destination at every index of the row-use
// range, keeping the destination's own value in the sum.
void Worksheet::SumColumnRange() {
  int d = FirstSelCol;
  ColumnSlot& dest = Slot(d);
  if (!dest.IsOpen()) {
    store_.NewSeries(dest, false, "");
    if (store_.FailureFlag) return;
  }
  platform::Hourglass busy;
  // An empty destination is filled with 0 first so it has values to add to.
  if (dest.Header().Empty()) FillSeriesConstant(state_, dest, 0);
  // Missing values and indices outside a series count as 0.
  auto valueAt = [](const ColumnSlot& slot, int i) {
    // Outside a series there is nothing to add: no warning, as for gaps.
    if (!Inside(slot, i)) return 0.0;
    float v = StoredValue(slot, i);
    return IsMissing(v) ? 0.0 : double(v);
  };
  for (int i = state_.RowUseLow; i <= state_.RowUseHigh; ++i) {
    double sum = valueAt(dest, i);
    for (int c = OperandCol1; c <= OperandCol2; ++c) sum += valueAt(Slot(c), i);
    store_.PutVal(dest, int16_t(i), sum);
  }
  ShowColumn(d);
}

bool Worksheet::BlockFits() {
  // a and b are the source block's first and last columns, c the destination's first. The block
  // overlaps when c <= b and the destination's end c + b - a reaches a: source 5 to 6 may go to 2
  // or 3 but not to 4, where 4 + 6 - 5 = 5 meets the source.
  int a = OperandCol1, b = LastSelCol, c = FirstSelCol;
  if (b >= c && c + b - 2 * a >= 0) {
    store_.ReportError("Dest. may not overlap source");
    return false;
  }
  // The slot table ends at SP: a block reaching past it is refused whole.
  if (b >= a && c + b - a > kColumnCount - 1) {
    store_.ReportError("Dest. beyond column SP");
    return false;
  }
  return true;
}

// Copies the block column by column from its left end; each copy's FailureFlag is cleared so none
// is left set afterwards.
void Worksheet::CopyColumnBlock() {
  if (!BlockFits()) return;
  int a = OperandCol1, c = FirstSelCol;
  for (int k = 0; k <= LastSelCol - a; ++k) {
    ClearColumnDisplay(c + k);
    store_.CopySeries(Slot(c + k), Slot(a + k));
    store_.FailureFlag = false;
    ShowColumn(c + k);
  }
}

// Like CopyColumnBlock, but each source column's drawing is cleared before its series moves to the
// destination.
void Worksheet::MoveColumnBlock() {
  if (!BlockFits()) return;
  int a = OperandCol1, c = FirstSelCol;
  for (int k = 0; k <= LastSelCol - a; ++k) {
    ClearColumnDisplay(a + k);
    store_.MoveSeries(Slot(c + k), Slot(a + k));
    ShowColumn(c + k);
    store_.FailureFlag = false;
  }
}

// Edits the first selected column's formula, kept cut to kShortMax.
void Worksheet::EditFormulaStep() {
  int col = FirstSelCol;
  std::string text = Formula[size_t(col)];
  bool computeNow = false;
  if (window_->EditFormula("Column " + GridText(col + 2, 0), text, computeNow))
    Formula[size_t(col)] = Cut(text, kShortMax);
  // Cancel too recomputes when asked to: the formula kept is computed.
  if (computeNow && !Formula[size_t(col)].empty()) Formulas.ComputeColumnFormula(col);
}

// ---- The "Columns" commands ----

void Worksheet::StartColumnCommand(uint8_t code) {
  switch (code) {
    case kOpIndexSeries:
      BeginColumnSelect("Specify column to receive index series:", code);
      break;
    case kOpDiffStep:
    case kOpDiffEnd:
      BeginColumnSelect("Specify column to receive difference series:", code);
      break;
    case kOpFill:
      BeginColumnSelect("Specify column to fill with constants:", code);
      break;
    case kOpSumRange:
      BeginColumnRangeSelect("Sum range of columns---specify range:", code);
      break;
    case kOpCopy:
      BeginColumnRangeSelect("Range of columns to COPY", code);
      break;
    case kOpMove:
      BeginColumnRangeSelect("Range of columns to MOVE", code);
      break;
    case kOpEraseColumns:
      BeginColumnRangeSelect("Range of columns to ERASE", code);
      break;
    case kOpFormulaEdit:
      BeginColumnSelect("Formula Column:", code);
      break;
    case kOpRecalcColumn:
      BeginColumnSelect("Recalc Column:", code);
      break;
    default:
      break;
  }
}

// OpChar is set before the prompt so the later steps and prompts use it; for unary operations N,
// I, L and E show "-", "1/", "Ln" and "Exp", and any other character shows "Cum".
void Worksheet::StartArithmetic(uint8_t code, char op) {
  OpChar = op;
  switch (code) {
    case kOpUnarySource: {
      const char* name = op == 'N' ? "-" : op == 'I' ? "1/" : op == 'L' ? "Ln" : op == 'E' ? "Exp" : "Cum";
      BeginColumnSelect(std::string("Unary operation source column: ") + name + "(?)", code);
      break;
    }
    case kOpBinarySource1:
      BeginColumnSelect(std::string("[D]=[C1]") + op + "[C2]; Specify C1 source column", code);
      break;
    case kOpRangeOp:
      BeginColumnRangeSelect("Range [C1]..[C2] operated on:", code);
      break;
    case kOpUnaryRange:
      BeginColumnRangeSelect("Specify range of columns to be operated on:", code);
      break;
    default:
      break;
  }
}

// A cancelled value prompt leaves OpChar and the pending step untouched.
void Worksheet::StartConstantOp(char op) {
  if (!window_->EditValue(ConstValue, "Constant*Series operations---Enter constant value:")) return;
  OpChar = op;
  std::string prompt;
  if (op == 'S') {
    // A shift count must be whole, so ConstValue is rounded: 2.5 gives 2 and 3.5 gives 4 under the
    // default rounding mode.
    double n = std::nearbyint(ConstValue);  // half to even
    // 400 characters hold "%.0f" of any finite double, whose integer part has at most 309 digits.
    char digits[400];
    std::snprintf(digits, sizeof digits, "%.0f", n);
    prompt = std::string("Specify source column to be shifted") + digits + " :";
    ConstValue = n;
  } else if (op == 'X') {
    prompt = "Source column is ?^" + FormatByMagnitude(12, ConstValue);
  } else {
    prompt = std::string("Source column is ? ") + op + " " + FormatByMagnitude(12, ConstValue);
  }
  BeginColumnSelect(prompt, kOpConstSource);
}

void Worksheet::RecalcAllClick() {
  store_.FailureFlag = false;
  CommitCurrentCell();
  Formulas.RecalculateFormulas();
}

// An open series whose path is not a legal name asks for a new one, with FirstSelCol moved to it
// for the name editor; a declined rename skips the column. The first failed save stops the loop,
// and FirstSelCol stays on the last renamed column.
void Worksheet::SaveColumnRange() {
  int first = FirstSelCol, last = LastSelCol;
  for (int c = first; c <= last; ++c) {
    ColumnSlot& slot = Slot(c);
    if (!slot.IsOpen()) continue;
    if (!IsLegalSeriesName(slot.Descriptor().path)) {
      FirstSelCol = c;
      if (!window_->EditSeriesName()) continue;
    }
    store_.SaveSeries(slot, slot.Descriptor().path);
    if (store_.FailureFlag) break;
  }
  RefreshColumnHeaders();
}

// ---- Menu commands and check boxes ----

void Worksheet::ZeroClick() {
  store_.FailureFlag = false;
  // The commit's result is not checked here; SetCurrentIndex commits again through SG1SelectCell
  // and keeps the cursor where it is while the text is still refused.
  CommitCurrentCell();
  ScrollToIndex(0);
  SetCurrentIndex(0);
}

void Worksheet::TopClick() {
  store_.FailureFlag = false;
  CommitCurrentCell();
  int lo = 0, hi;
  // An unopened or empty column leaves lo at 0.
  if (!RangeOf(Slot(CurrentColumn()), lo, hi)) lo = 0;
  ScrollToIndex(lo);
  SetCurrentIndex(lo);
}

void Worksheet::BottomClick() {
  store_.FailureFlag = false;
  CommitCurrentCell();
  int lo, hi;
  // The last value goes to the cursor with four rows above it in view.
  if (Slot(CurrentColumn()).IsOpen() && RangeOf(Slot(CurrentColumn()), lo, hi)) {
    // A series ending near the grid's first row cannot put a row above it on top.
    ScrollToIndex(std::max(hi - 4, FirstGridIndex));
    SetCurrentIndex(hi);
  } else {
    ScrollToIndex(0);
    SetCurrentIndex(0);
  }
}

void Worksheet::ClearXClick() {
  store_.FailureFlag = false;
  CommitCurrentCell();
  // Only XSlot is cleared; the mirror changes at the next ShowXColumnInfo.
  XSlot = nullptr;
}

void Worksheet::ChangeAllDecimalSpecsClick() {
  store_.FailureFlag = false;
  CommitCurrentCell();
  int digits = kSpecFlexible;
  // Cancelled, nothing changes; confirmed, every column gets the spec and is redrawn, with closed
  // ones skipped by ShowColumn.
  if (!window_->EditNumberDisplay(digits)) return;
  for (int c = 0; c < kColumnCount; ++c) {
    DecimalSpec[size_t(c)] = int8_t(digits);
    ShowColumn(c);
  }
}

void Worksheet::XautClick(bool checked) {
  store_.FailureFlag = false;
  CommitCurrentCell();
  XAuto = checked;
  ShowXColumnInfo(CurrentColumn());
}

// Checking only allows the mirror; unchecking also turns XAuto off and blanks the mirror along
// with its header.
void Worksheet::YofXClick(bool checked) {
  if (checked) {
    YofXOff = false;
  } else {
    YofXOff = true;
    XAuto = false;
    BlankXColumn();
    xHeader_.clear();  // every cell of the column, its header too
  }
  ShowXColumnInfo(CurrentColumn());
}

void Worksheet::NameSelClick(bool formulas) {
  ViewFormulas = formulas;
  RefreshColumnHeaders();
}

}  // namespace krv::series
