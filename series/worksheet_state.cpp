// What the worksheet and its pickers keep between commands.
#include "series/worksheet_state.h"

namespace krv::series {

void WorksheetState::Reset() {
  for (ColumnSlot& s : ColumnSlots) store_.FreeSeries(s);
  RowUseLow = 0;
  RowUseHigh = 400;
  HighestColumn = kColumnCount - 1;
  Log.Reset();
  PickerList.clear();
}

}  // namespace krv::series
