// The rules of the worksheet's small dialogs.
#include "series/worksheet_dialogs.h"

#include "platform/text.h"
#include "platform/user_prompts.h"
#include "problem_editor/value_entry.h"
#include "series/worksheet_format.h"

namespace krv::series {

// The name is cut to kShortMax first, so nothing past that is checked. Each part between dots is
// measured against kComponentMax: "a..b" has parts "a", "" and "b", and the empty one passes.
bool IsLegalSeriesName(std::string_view name) {
  name = name.substr(0, kShortMax);
  if (name.find_first_of("&*?") != std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    size_t end = dot == std::string_view::npos ? name.size() : dot;
    if (end - start > kComponentMax) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::string JoinDescription(std::string_view line1, std::string_view line2) {
  std::string c(line1);
  if (!line2.empty()) c += "\\" + std::string(line2);
  if (c.size() > kCommentMax) c.resize(kCommentMax);
  return c;
}

void SplitDescription(std::string_view comment, std::string& line1, std::string& line2) {
  size_t bs = comment.find('\\');
  if (bs == std::string_view::npos) {
    line1 = std::string(comment);
    line2.clear();
  } else {
    line1 = std::string(comment.substr(0, bs));
    line2 = std::string(comment.substr(bs + 1, kShortMax));
  }
}

// A closed column gets only the caption; the name and both lines stay empty.
NameDialogTexts NameDialogFill(WorksheetState& sheet, int column) {
  NameDialogTexts t;
  t.caption = "Edit Series Name and description for: " + ColumnLetters(column);
  ColumnSlot& slot = sheet.ColumnSlots[size_t(column)];
  if (!slot.IsOpen()) return t;
  t.name = slot.Descriptor().path;
  SplitDescription(slot.Header().comment, t.line1, t.line2);
  return t;
}

bool NameDialogAccept(WorksheetState& sheet, int column, std::string_view name,
                      std::string_view line1, std::string_view line2) {
  SeriesStore& store = sheet.Store();
  // The stored name is this cut text, so a longer typed name is saved shortened.
  name = name.substr(0, kShortMax);
  if (!IsLegalSeriesName(name)) {
    store.ShowMessageStr("Name has illegal form");
    return false;
  }
  std::string comment = JoinDescription(line1, line2);
  ColumnSlot& slot = sheet.ColumnSlots[size_t(column)];
  if (slot.IsOpen())
    slot.Header().comment = comment;
  else
    store.NewSeries(slot, false, comment);
  // The slot is checked again because NewSeries may leave it closed; then no name is stored, yet
  // true is still returned.
  if (slot.IsOpen()) slot.Descriptor().path = std::string(name);
  return true;
}

std::string RowUseText(int value) {
  return platform::PadLeft(platform::IntToString(value), 6);
}

bool RowUseAccept(WorksheetState& sheet, std::string_view low, std::string_view high) {
  SeriesStore& store = sheet.Store();
  // Only leading blanks are skipped; an all-blank text reaches ParseInt as an empty view.
  auto number = [](std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    return platform::ParseInt(b == std::string_view::npos ? std::string_view() : s.substr(b));
  };
  std::optional<long long> lo = number(low), hi = number(high);
  if (!lo || !hi) {
    platform::Prompts().Beep();
    return false;
  }
  // Equal limits pass, and the allowed range -400..12000 fits int16_t, so the casts below keep the
  // values.
  if (*lo > *hi || *lo < -400 || *hi > 12000) {
    store.ShowMessageStr("Row use limits are out of range or low is bigger than high!");
    return false;
  }
  sheet.RowUseLow = int16_t(*lo);
  sheet.RowUseHigh = int16_t(*hi);
  return true;
}

std::string RealEntryText(double value) { return FormatByMagnitude(15, value); }

std::optional<double> RealEntryAccept(std::string_view text) {
  // Only the first 35 characters are read, before blanks are trimmed.
  std::string t = pe::TrimBlanks(text.substr(0, 35));
  std::optional<double> v = pe::ParseRealValue(t);
  if (!v) platform::Prompts().Beep();
  return v;
}

}  // namespace krv::series
