// Series in memory: slots, blocks of 31 values, GetVal and PutVal, the
// slot operations, date stamps and names; the message helper.
#include <algorithm>
#include <cmath>

#include "platform/file_stamp.h"
#include "platform/text.h"
#include "platform/user_prompts.h"
#include "series/series_store.h"

namespace krv::series {

namespace {
// A single block of kBlockCells cells, every one MissingValue; NewSeries copies it so that each
// new series starts with exactly one empty block.
const std::vector<float> kEmptyBlock(kBlockCells, MissingValue);
}

// A slot still registered with a store frees its series there, so the store's open list never
// keeps the address of a destroyed slot.
ColumnSlot::~ColumnSlot() {
  if (owner_) owner_->FreeSeries(*this);
}

SeriesStore::SeriesStore() = default;

SeriesStore::~SeriesStore() {
  DropChanges();  // a change not committed leaves nothing in the file
  // Slots declared elsewhere may outlive the store: leave them free.
  for (ColumnSlot* s : open_) {
    s->series_.reset();
    // With owner_ cleared, the slot's own destructor later skips FreeSeries and never calls back
    // into this destroyed store.
    s->owner_ = nullptr;
    s->xSlot = nullptr;
  }
  open_.clear();
}

void SeriesStore::SeriesUnitInit() {
  while (!open_.empty()) FreeSeries(*open_.back());
  CloseDSF();
  FailureFlag = false;
  MessagesOn = true;
  AttachedDSFPath.clear();
  // The threshold is derived from the missing marker as its reciprocal, so it follows any change
  // to MissingValue.
  TinyThreshold = 1.0 / double(MissingValue);
  SetRootDir();
  DSDirExisted = false;
  Tree = TreeNode();
}

// ---- Messages ----

void SeriesStore::ShowMessageStr(const std::string& text) {
  // Messages are cut to kShortMax characters before they reach the prompt interface.
  platform::Prompts().ShowMessage(text.substr(0, kShortMax));
}

void SeriesStore::ReportError(const std::string& text) {
  // Only the display is suppressed when MessagesOn is false; callers set FailureFlag themselves
  // either way.
  if (MessagesOn) ShowMessageStr(text);
}

// ---- The open list ----

void SeriesStore::Append(ColumnSlot& slot) {
  // The slot keeps a back pointer to its store so that its destructor, NewSeries and MoveSeries
  // can reach the right store.
  slot.owner_ = this;
  open_.push_back(&slot);
}

void SeriesStore::Unlink(ColumnSlot& slot) {
  // Searched from the end: the slot freed is most often the newest.
  auto it = std::find(open_.rbegin(), open_.rend(), &slot);
  // std::next(it).base() turns the reverse iterator into the forward iterator of the same element,
  // which erase needs.
  if (it != open_.rend()) open_.erase(std::next(it).base());
  slot.owner_ = nullptr;
  // Entries kept for the pending change that name this slot are dropped with it.
  std::erase_if(savedInChange_, [&](const Saved& v) { return v.slot == &slot; });
}

bool SeriesStore::SelectOpenSeries(const ColumnSlot& slot) {
  // A slot that holds a series but belongs to another store counts as not open here.
  return slot.series_ && slot.owner_ == this;
}

void SeriesStore::FindTwoSeries(const ColumnSlot& a, const ColumnSlot& b, bool& aOpen,
                                bool& bOpen) {
  aOpen = SelectOpenSeries(a);
  bOpen = SelectOpenSeries(b);
}

// ---- Values ----

float SeriesStore::GetValOutside(ColumnSlot& slot) {
  // An out-of-range read sets FailureFlag, warns with the series path when one is open, and yields
  // MissingValue.
  FailureFlag = true;
  if (slot.series_)
    ReportError("Warning, GETVAL beyond range for " + slot.series_->descriptor.path);
  return MissingValue;
}

// A value as a cell holds it.
static inline float ToCell(double value) {
  // NaN and magnitudes beyond float range become MissingValue, and magnitudes below the smallest
  // normal float flush to 0. For example, 1e39 gives MissingValue, 1e-40 gives 0 and 2.5 stays
  // 2.5.
  if (std::isnan(value) || std::fabs(value) > 3.4e38)
    return MissingValue;  // a single cannot hold it; never a stray infinity
  if (std::fabs(value) < 1.2e-38) return 0;
  return float(value);
}

// Cell d of the storage holds index base + d. firstOffset is the first cell in use and highest is
// the last index. Storage always spans whole blocks.
void SeriesStore::PutVal(ColumnSlot& slot, int16_t index, double value) {
  if (!slot.series_) {
    FailureFlag = true;
    return;
  }
  float v = ToCell(value);
  ColumnSlot::Series& s = *slot.series_;
  SeriesHeader& h = s.header;
  FailureFlag = false;
  if (h.Empty()) {
    h.base = index;
    h.highest = index;
    h.firstOffset = 0;
    s.cells[0] = v;
    slot.modified = true;
    return;
  }
  // With blocks of 31, base 100 and index 95 give d = -5 and q = -35/31 = -1. That yields a new
  // base of 69 and firstOffset 26, and 31 cells are prepended. Tracing it, 69 + 26 = 95. With d =
  // -32, q = -2, base becomes 38 and the offset becomes 30.
  int d = int(index) - h.base;
  if (d < 0) {
    int q = (d - 30) / kBlockCells;  // truncates toward zero: q <= -1
    int base = h.base + kBlockCells * q;
    if (base < INT16_MIN) {
      // Cell 0 of the new first block would have no 16-bit index.
      FailureFlag = true;
      return;
    }
    h.firstOffset = uint8_t(d - kBlockCells * q);
    h.base = int16_t(base);
    s.cells.insert(s.cells.begin(), size_t(-q) * kBlockCells, MissingValue);
    s.cells[h.firstOffset] = v;
    slot.modified = true;
    return;
  }
  // For an index at or above base but below the first cell in use, the first in-use cell moves
  // down to it.
  if (d < int(h.firstOffset)) h.firstOffset = uint8_t(d);
  if (index > h.highest) h.highest = index;
  size_t cell = size_t(d);
  // Storage grows to the block that holds the cell. For example, cell 40 with 31 cells resizes to
  // (40/31+1)*31 = 62 cells.
  if (cell >= s.cells.size()) {
    s.cells.resize((cell / kBlockCells + 1) * kBlockCells, MissingValue);
    slot.modified = true;
  } else if (std::bit_cast<uint32_t>(s.cells[cell]) != std::bit_cast<uint32_t>(v)) {
    slot.modified = true;
  }
  s.cells[cell] = v;
}

void SeriesStore::PutValues(ColumnSlot& slot, int16_t first, const double* values, int count) {
  // An empty count is no failure for an open slot. FailureFlag is set only when the slot holds no
  // series.
  if (count <= 0 || !slot.series_) {
    FailureFlag = !slot.series_;
    return;
  }
  // The two ends grow the chain, in the order that gives the blocks of
  // storing value after value; everything between is then in place.
  int last = first + count - 1;
  PutVal(slot, first, values[0]);
  if (FailureFlag) return;
  PutVal(slot, int16_t(last), values[count - 1]);
  if (FailureFlag) return;
  ColumnSlot::Series& s = *slot.series_;
  // After both ends are stored, the cells from first to last are contiguous from first - base. For
  // example, first 10 with count 3 writes 10 and 12 through PutVal and 11 here. The middle values
  // change neither firstOffset nor highest, because the ends already bound them.
  float* cells = s.cells.data() + (first - s.header.base);
  bool changed = false;
  for (int k = 1; k < count - 1; ++k) {
    float v = ToCell(values[k]);
    changed |= std::bit_cast<uint32_t>(cells[k]) != std::bit_cast<uint32_t>(v);
    cells[k] = v;
  }
  if (changed) slot.modified = true;
}

// On any failure block and cell stay 0. Otherwise the offset from base is split, so d = 40 gives
// block 1 and cell 9 with blocks of 31.
void SeriesStore::LocateSeriesValue(ColumnSlot& slot, int16_t index, int& block, int& cell) {
  block = cell = 0;
  if (!slot.series_) {
    FailureFlag = true;
    return;
  }
  const SeriesHeader& h = slot.series_->header;
  int d = int(index) - h.base;
  if (index > h.highest || d < int(h.firstOffset)) {
    FailureFlag = true;
    ReportError("GETVPT beyond rnge" + slot.series_->descriptor.path);
    return;
  }
  FailureFlag = false;
  block = d / kBlockCells;
  cell = d % kBlockCells;
}

// ---- Slots ----

void SeriesStore::NewSeries(ColumnSlot& slot, bool loaded, const std::string& comment) {
  if (slot.owner_) slot.owner_->FreeSeries(slot);
  FailureFlag = false;
  slot.series_ = std::make_unique<ColumnSlot::Series>();
  slot.series_->header.comment = comment.substr(0, kCommentMax);
  slot.series_->cells = kEmptyBlock;
  slot.notSaved = !loaded;
  slot.modified = false;
  slot.xSlot = nullptr;
  Append(slot);
}

// FailureFlag is cleared even when there is nothing to free. Other slots that used this one as
// their x series are detached, so none points at a freed series.
void SeriesStore::FreeSeries(ColumnSlot& slot) {
  FailureFlag = false;
  if (!SelectOpenSeries(slot)) return;
  Unlink(slot);
  slot.series_.reset();
  slot.xSlot = nullptr;
  for (ColumnSlot* s : open_)
    if (s->xSlot == &slot) s->xSlot = nullptr;
}

// The target keeps its old path, or kNoName when it was free. It takes the source's header with a
// fresh stamp and its cells, and is marked modified and, through NewSeries, not saved.
void SeriesStore::CopySeries(ColumnSlot& target, ColumnSlot& source) {
  if (!SelectOpenSeries(source)) {
    FailureFlag = true;
    return;
  }
  FailureFlag = false;
  if (&target == &source) return;  // a copy onto itself changes nothing
  std::string path = kNoName;
  if (SelectOpenSeries(target)) {
    path = target.series_->descriptor.path;
    FreeSeries(target);
  }
  NewSeries(target, false, "");
  target.series_->header = source.series_->header;
  target.series_->header.stamp = DateStamp();
  target.series_->cells = source.series_->cells;
  target.series_->descriptor.path = path;
  target.modified = true;
}

// The series is moved by pointer. The source's place in open_ passes to the target, so the order
// of the list holds. Pointers from x-series links and from the pending change follow the move.
void SeriesStore::MoveSeries(ColumnSlot& target, ColumnSlot& source) {
  if (!SelectOpenSeries(source)) {
    FailureFlag = true;
    return;
  }
  FailureFlag = false;
  if (&target == &source) return;  // a move onto itself changes nothing
  // A target held by another store is freed there before it takes the series.
  if (target.owner_) target.owner_->FreeSeries(target);
  target.series_ = std::move(source.series_);
  target.notSaved = source.notSaved;
  target.modified = source.modified;
  target.xSlot = source.xSlot;
  target.owner_ = this;
  source.owner_ = nullptr;
  source.xSlot = nullptr;
  std::replace(open_.begin(), open_.end(), &source, &target);
  for (ColumnSlot* s : open_)
    if (s->xSlot == &source) s->xSlot = &target;
  for (Saved& v : savedInChange_)
    if (v.slot == &source) v.slot = &target;
  FailureFlag = false;
}

// A free or empty slot reports lowest 0 and highest -1, so a loop from lowest to highest runs zero
// times.
void SeriesStore::SeriesIndexRange(ColumnSlot& slot, int16_t& lowest, int16_t& highest) {
  lowest = 0;
  highest = -1;
  FailureFlag = !SelectOpenSeries(slot);
  if (FailureFlag || slot.series_->header.Empty()) return;
  const SeriesHeader& h = slot.series_->header;
  lowest = int16_t(h.base + h.firstOffset);
  highest = h.highest;
}

void SeriesStore::OpenSeriesInSlot(ColumnSlot& slot, const std::string& path,
                                   const std::string& comment) {
  if (slot.owner_) slot.owner_->FreeSeries(slot);
  NewSeries(slot, false, comment);
  // The path is cut to kShortMax characters.
  slot.series_->descriptor.path = path.substr(0, kShortMax);
}

// Only the first or the last value can be deleted, only after a Yes to the question, and never the
// last remaining value.
bool SeriesStore::DeleteEndValue(ColumnSlot& slot, int16_t index) {
  FailureFlag = false;
  if (!SelectOpenSeries(slot)) return false;
  ColumnSlot::Series& s = *slot.series_;
  SeriesHeader& h = s.header;
  if (h.Empty()) return false;
  int lowest = h.base + h.firstOffset;
  if (lowest >= h.highest) return false;  // one value is never deleted this way
  const char* question = "Data value deletion---Are you sure?";
  if (index == lowest) {
    if (!platform::Prompts().Confirm(question)) return false;
    s.cells[h.firstOffset] = MissingValue;
    // Clearing the last cell of the first block drops that whole block. For example, base 0 with
    // firstOffset 30 becomes base 31 with offset 0, and the next index 31 is still found.
    if (h.firstOffset == kBlockCells - 1) {
      s.cells.erase(s.cells.begin(), s.cells.begin() + kBlockCells);
      h.base = int16_t(h.base + kBlockCells);
      h.firstOffset = 0;
    } else {
      ++h.firstOffset;
    }
  } else if (index == h.highest) {
    if (!platform::Prompts().Confirm(question)) return false;
    // When the value sits in cell 0 of a block, that block holds nothing else and is cut off. For
    // example, d = 62 resizes to 62 cells.
    int d = index - h.base;
    h.highest = int16_t(h.highest - 1);
    if (d % kBlockCells == 0)
      s.cells.resize(size_t(d));  // the value opened the last block
    else
      s.cells[size_t(d)] = MissingValue;
  } else {
    return false;
  }
  slot.modified = true;
  return true;
}

// ---- Stamps and names ----

DateStamp SeriesStore::GetDateStamp() const {
  // The packed word is read as bit fields: years since 1980 from bit 25, month in bits 21–24, day
  // in 16–20, hour in 11–15 and minute in 5–10. Seconds are not kept.
  uint32_t d = platform::PackLocalTime(Now());
  return DateStamp{int16_t((d >> 25) + 1980), uint8_t((d >> 21) & 15), uint8_t((d >> 16) & 31),
                   uint8_t((d >> 11) & 31), uint8_t((d >> 5) & 63)};
}

// Only the first kShortMax characters are compared, so names that differ only after that count as
// equal.
bool SeriesStore::SameNameNoCase(const std::string& a, const std::string& b) {
  return platform::EqualsCaseBlind(std::string_view(a).substr(0, kShortMax),
                                   std::string_view(b).substr(0, kShortMax));
}

// Leading blanks are skipped and the text is cut at the next blank and to kShortMax. For example,
// "  ab cd" becomes "ab", and an all-blank string becomes empty.
void SeriesStore::TrimToFirstWord(std::string& s) {
  size_t start = s.find_first_not_of(' ');
  if (start == std::string::npos) {
    s.clear();
    return;
  }
  size_t end = s.find(' ', start);
  s = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (s.size() > kShortMax) s.resize(kShortMax);
}

bool SeriesStore::CheckDSFAttachedGuide() {
  // The return value is FailureFlag, so true means no DSF is attached.
  FailureFlag = !IsAttached();
  if (FailureFlag) ReportError("No DSF attached");
  return FailureFlag;
}

}  // namespace krv::series
