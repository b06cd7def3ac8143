// What the worksheet and its pickers keep between commands, beside the
// store that holds the series: the worksheet's column slots and the highest
// column a load may fill, the row-use limits, the series picker's drop-down
// list, the Log and the worksheet's redraw hooks. The store's operations
// that load columns, list into the Log or fill the picker's list are handed
// it; the worksheet's own operations (arithmetic over the row-use limits,
// text tables, WKS files, formulas) work on it and its store.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "series/series_log.h"
#include "series/series_store.h"

namespace krv::series {

// The worksheet's hooks around a reload or an import; they do nothing
// until the worksheet draws columns.
class ColumnDisplay {
 public:
  virtual ~ColumnDisplay() = default;
  virtual void ClearColumnDisplay(int /*column*/) {}
  virtual void ShowColumn(int /*column*/) {}
  virtual void RefreshColumnHeaders() {}
  virtual void ShowRowUseLimits() {}
};

class WorksheetState {
 public:
  // `store` holds the series of the column slots; it outlives this state
  // or leaves the slots free when it goes first.
  explicit WorksheetState(SeriesStore& store) : store_(store) {}
  WorksheetState(const WorksheetState&) = delete;
  WorksheetState& operator=(const WorksheetState&) = delete;

  SeriesStore& Store() const { return store_; }

  // The row-use limits: the indices over which fills and calculations run.
  int16_t RowUseLow = 0, RowUseHigh = 400;
  int HighestColumn = kColumnCount - 1;  // the last column a load may fill
  // The worksheet's columns, 0 .. kColumnCount - 1.
  std::array<ColumnSlot, kColumnCount> ColumnSlots;
  SeriesLog Log;                        // the Log window's lines: the listings go here
  std::vector<std::string> PickerList;  // the series picker's drop-down list
  ColumnDisplay* Display = nullptr;     // null: no worksheet to redraw

  ColumnSlot& Slot(int column) { return ColumnSlots[size_t(column)]; }
  // The column whose slot `slot` is; -1 for none (null, or a slot
  // declared elsewhere).
  int ColumnOf(const ColumnSlot* slot) const {
    const ColumnSlot* first = ColumnSlots.data();
    return slot && slot >= first && slot < first + kColumnCount ? int(slot - first) : -1;
  }

  // Start values: every column's series freed, the row-use limits 0..400,
  // every column open to loads, the Log and the list empty.
  void Reset();

 private:
  SeriesStore& store_;
};

}  // namespace krv::series
