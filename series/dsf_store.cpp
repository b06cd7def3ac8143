// The attached data-series file: create, attach, detach, DSDirs, saving a
// series and reading it back, the current DSDir, X links and the tree.
//
// Every record goes through the pager (series/dsf_pager.h), whose note
// holds the rules a change, a read and a crash keep (R, W, J, C, K); the
// rules named below are those.
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/block_journal.h"
#include "platform/byte_io.h"
#include "platform/file_resolver.h"
#include "platform/hourglass.h"
#include "series/series_store.h"

namespace krv::series {

// ---- Faults ----

void SeriesStore::FailWith(const Fault& f) {
  FailureFlag = true;
  LastFault = f.text;
  // A file error inside a held change ends it: none of it goes out.
  if (f.always) pager_.FailChange();
  if (f.always)
    ShowMessageStr(f.text);
  else
    ReportError(f.text);
}

void SeriesStore::Damaged() { DSFPager::Damaged(); }

void SeriesStore::CheckLink(int32_t n) const { pager_.CheckLink(n); }

// ---- A change (W1-W8) ----

// Record 0 as the change found it: the file's header, its next free at
// least the file's size (W3).
void SeriesStore::BeginChange() {
  const RecordBytes& r = pager_.ChangeRecord0();
  DSFHeaderRecord h;
  if (pager_.Records() < 2 || !DecodeHeader(r, h) || h.magic != kDSFMagic) Damaged();
  // Another program may have appended since this one last looked.
  h.nextFree = int32_t(std::max<int64_t>(h.nextFree, pager_.Records()));
  DSFHeader = h;
}

SeriesStore::ChangeScope::ChangeScope(SeriesStore& s)
    : s_(s), exceptions_(std::uncaught_exceptions()), change_(s.pager_) {
  if (!change_.Pending()) return;
  s_.savedInChange_.clear();
  s_.BeginChange();  // damage here drops the change with change_
}

bool SeriesStore::ChangeScope::End(bool commit) {
  if (!change_.Pending()) return true;
  bool ok = change_.End(commit);
  if (change_.CommitFault()) s_.FailWith(*change_.CommitFault());
  if (!ok) s_.RestoreSaved();
  s_.savedInChange_.clear();
  return ok;
}

SeriesStore::ChangeScope::~ChangeScope() {
  // A change broken off by a fault leaves nothing of itself in the file.
  End(std::uncaught_exceptions() <= exceptions_);
}

// ---- Changes held across operations ----

void SeriesStore::RestoreSaved() {
  for (const Saved& v : savedInChange_) {
    if (!v.slot->series_) continue;
    ColumnSlot::Series& s = *v.slot->series_;
    v.slot->modified = v.modified;
    s.header.stamp = v.stamp;
    s.descriptor.headRecord = v.headRecord;
    s.descriptor.dsfName = v.dsfName;
    s.descriptor.dsfStamp = v.dsfStamp;
  }
}

bool SeriesStore::HoldChanges() {
  FailureFlag = false;
  if (CheckDSFAttachedGuide()) return false;
  if (held_) return true;
  try {
    held_ = std::make_unique<ChangeScope>(*this);
  } catch (const Fault& f) {
    FailWith(f);
    return false;
  }
  return true;
}

bool SeriesStore::CommitChanges() {
  if (!held_) return true;
  bool ok = held_->End(true);
  held_.reset();
  if (!ok) FailureFlag = true;
  return ok;
}

void SeriesStore::DropChanges() {
  if (!held_) return;
  held_->End(false);
  held_.reset();
}

// ---- Attaching ----

bool SeriesStore::AttachFile(const std::string& path, bool readOnly) {
  std::string name = platform::ResolvePath(path + ".DSF");
  switch (ProbeDSFLayout(name)) {
    case DSFLayout::kUnreadable:
      FailureFlag = true;
      ReportError(path + " not found");
      return false;
    case DSFLayout::kEarlier:
      // The file attached before stays attached.
      FailureFlag = true;
      ShowMessageStr("DSF file must be converted to new format");
      return false;
    case DSFLayout::kCurrent:
      break;
  }
  CloseDSF();
  try {
    if (!pager_.Open(name, readOnly))
      throw Fault{"I/O error opening " + name + ": " + pager_.LastError(), true};
    {
      // Under the shared lock, a change cut short undone first (J4).
      ReadScope read(pager_);
      pager_.CountRecords();
      DSFHeaderRecord h;
      if (!DecodeHeader(pager_.ReadRecord(0), h)) Damaged();
      DSFHeader = h;
    }
    if (pager_.Records() != DSFHeader.nextFree) {
      if (readOnly) {
        LastFault = kDamagedText;
        ShowMessageStr(kDamagedText);
        DSFHeader.nextFree = int32_t(std::min<int64_t>(pager_.Records(), INT32_MAX));
      } else {
        ReportError("DSF file has been damaged, fixing it:");
        ChangeScope change(*this);
        DSFHeader.nextFree = int32_t(std::min<int64_t>(pager_.Records(), INT32_MAX));
        WriteDSFHeader();
      }
    }
  } catch (const Fault& f) {
    CloseDSF();  // nothing stays attached, and no stale path names it
    AttachedDSFPath.clear();
    FailWith(f);
    return false;
  }
  AttachedDSFPath = path;
  SetRootDir();
  FailureFlag = false;
  return true;
}

void SeriesStore::AttachDSF(const std::string& path) { AttachFile(path, false); }

void SeriesStore::AttachDSFReadOnly(const std::string& path) { AttachFile(path, true); }

void SeriesStore::CreateDSF(const std::string& path, const std::string& headerName) {
  FailureFlag = false;
  std::string name = path + ".DSF";
  if (platform::FileExists(name)) {
    FailureFlag = true;
    ReportError("DSF already exists");
    return;
  }
  CloseDSF();
  // A journal without its file belongs to no file: left there, it would
  // be rolled back into the new one.
  if (::unlink(platform::JournalPath(name).c_str()) != 0 && errno != ENOENT) {
    FailureFlag = true;
    ShowMessageStr("I/O error creating " + name + ": " + std::strerror(errno));
    return;
  }
  DSFHeaderRecord h;
  h.nextFree = 2;
  h.name = headerName.empty() ? DSFNameOf(path) : headerName.substr(0, kEntryNameMax);
  h.created = GetDateStamp();
  DSDirBlock root;
  RecordBytes r0 = EncodeHeader(h), r1 = EncodeDirBlock(root);
  std::string bytes(reinterpret_cast<const char*>(r0.data()), r0.size());
  bytes.append(reinterpret_cast<const char*>(r1.data()), r1.size());
  if (!platform::WriteFileAtomic(name, bytes) ||
      !pager_.Open(name, false)) {
    FailureFlag = true;
    ShowMessageStr("I/O error creating " + name);
    return;
  }
  DSFHeader = h;
  AttachedDSFPath = path;
  SetRootDir();
}

void SeriesStore::CloseDSF() {
  DropChanges();
  pager_.Close();
  AttachedDSFPath.clear();
}

void SeriesStore::WriteDSFHeader() {
  if (!pager_.InChange()) {
    // Record 0 as the caller has set it, as a change of its own; the file
    // keeps whatever others have added meanwhile.
    if (!IsAttached()) return;
    DSFHeaderRecord wanted = DSFHeader;
    try {
      ChangeScope change(*this);
      wanted.nextFree = std::max(wanted.nextFree, DSFHeader.nextFree);
      wanted.changeCount = DSFHeader.changeCount;
      DSFHeader = wanted;
      WriteDSFHeader();
    } catch (const Fault& f) {
      FailWith(f);
    }
    return;
  }
  // Next free never hands out a record the file holds (W3): the change's
  // records all lie below it.
  assert(int64_t(DSFHeader.nextFree) >= pager_.Records());
  ++DSFHeader.changeCount;
  pager_.WriteRecord(0, EncodeHeader(DSFHeader));
}

void SeriesStore::SetRootDir() {
  CurrentDSDirPath.clear();
  CurrentDSDirEntry = RootEntry();
}

std::string SeriesStore::AbsolutePath(const std::string& path) const {
  if (!path.empty() && path[0] == '.') return path.substr(0, kShortMax);
  return (CurrentDSDirPath + "." + path).substr(0, kShortMax);
}

// ---- DSDir entries ----

bool SeriesStore::AddDSDirEntry(const DSDirEntry& parent, const std::string& name, uint8_t kind,
                                DSDirEntry& out) {
  FailureFlag = false;
  try {
    return AddEntry(parent, name, kind, out);
  } catch (const Fault& f) {
    FailWith(f);
    return false;
  }
}

bool SeriesStore::AddEntry(const DSDirEntry& parent, const std::string& name, uint8_t kind,
                           DSDirEntry& out, EntryWrites* deferred) {
  FailureFlag = false;
  // A name longer than an entry holds would be stored cut and never be
  // found again under the name it was given.
  if (name.empty() || name.size() > kEntryNameMax ||
      name.find_first_of("&*?") != std::string::npos) {
    ReportError("Name syntax err");
    FailureFlag = true;
    return false;
  }
  ChangeScope change(*this);
  // The chain is walked in place (kept blocks are not copied); only the
  // block that takes the entry is copied to be changed.
  DSDirBlock scratch, freeBlock;
  const DSDirBlock* last = nullptr;
  int32_t lastRecord = 0, freeRecord = 0;
  int freeEntry = -1;
  int64_t met = 0;
  for (int32_t rec = parent.record; rec != 0;) {
    // A chain longer than the file has records meets some record twice.
    if (met++ >= pager_.Records()) Damaged();
    const DSDirBlock& b = pager_.ReadDirBlock(rec, scratch);
    for (int k = 0; k < kEntriesPerBlock; ++k) {
      const DSDirEntry& e = b.entries[size_t(k)];
      if (!e.Used()) {
        if (freeEntry < 0) freeEntry = k, freeRecord = rec, freeBlock = b;
      } else if (SameNameNoCase(e.name, name)) {
        out = e;
        return false;
      }
    }
    last = &b;  // `scratch` outlives the loop, and nothing is written meanwhile
    lastRecord = rec;
    rec = b.link;
  }
  if (!last) Damaged();  // a DSDir entry naming record 0
  int32_t& next = DSFHeader.nextFree;
  EntryWrites w;
  if (freeEntry >= 0) {
    w.record = freeRecord;
    w.block = freeBlock;
    w.block.entries[size_t(freeEntry)] = DSDirEntry{next, name, kind};
  } else {
    w.record = lastRecord;
    w.block = *last;
    w.block.link = next;
    w.freshRecord = next++;
    w.fresh.entries[0] = DSDirEntry{next, name, kind};
  }
  out = DSDirEntry{next, name, kind};
  if (deferred)
    *deferred = w;
  else
    WriteEntry(w);
  return true;
}

// The fresh block, then the block that links it in. Within a change the
// order of its writes does not reach the file (W4): the entry, its fresh
// block and whatever it names are there together or not at all.
void SeriesStore::WriteEntry(const EntryWrites& w) {
  if (w.freshRecord != 0) {
    pager_.WriteDirBlock(w.freshRecord, w.fresh);
    pager_.Owners().TakeDirBlock(w.freshRecord, w.record);
  }
  pager_.WriteDirBlock(w.record, w.block);
}

void SeriesStore::SplitParentPath(const std::string& path, std::string& name, DSDirEntry& parent,
                                  bool& failure) {
  failure = false;
  // The whole path must parse: this also refuses more than 15 levels.
  ParsedPath parsed;
  if (!ParseDSFPath(path, parsed, failure)) return;
  size_t dot = path.rfind('.');
  name = (dot == std::string::npos ? path : path.substr(dot + 1)).substr(0, kComponentMax);
  if (dot == std::string::npos) {
    parent = CurrentDSDirEntry;
  } else if (dot == 0) {
    parent = RootEntry();
  } else {
    FindDSFEntry(path.substr(0, dot), failure, parent);
    if (failure) return;
    // Entries go into DSDirs only, never into the records of a series.
    if (!parent.Used() || !parent.IsDSDir()) {
      ReportError("Path does not exist");
      failure = true;
    }
  }
}

void SeriesStore::MakeDSDir(const std::string& path, bool existingFails) {
  DSDirExisted = false;
  if (CheckDSFAttachedGuide()) return;
  std::string p = path;
  TrimToFirstWord(p);
  try {
    ChangeScope change(*this);
    std::string name;
    DSDirEntry parent;
    bool failure;
    SplitParentPath(p, name, parent, failure);
    if (failure || name.empty() || name.find_first_of("&*?") != std::string::npos) {
      FailureFlag = true;
      return;
    }
    DSDirEntry entry;
    EntryWrites writes;
    if (AddEntry(parent, name, kDSDirKind, entry, &writes)) {
      // The new DSDir's block, its entry and record 0 in one change.
      pager_.WriteDirBlock(entry.record, DSDirBlock());
      pager_.Owners().NewDSDir(entry.record);
      WriteEntry(writes);
      DSFHeader.nextFree += 1;
      WriteDSFHeader();
      return;
    }
    if (FailureFlag) return;
    DSDirExisted = true;
    if (existingFails || !entry.IsDSDir()) {
      ReportError("Directory already exists");
      FailureFlag = true;
    }
  } catch (const Fault& f) {
    FailWith(f);
  }
}

// ---- Saving and reading series ----

void SeriesStore::StoreImage(ColumnSlot& slot, int32_t headRecord, SeriesHeadRecord& head,
                             std::vector<int32_t> chain, const EntryWrites* entry) {
  ColumnSlot::Series& s = *slot.series_;
  DateStamp now = GetDateStamp();
  head.header = s.header;
  head.header.xHead = 0;
  head.header.stamp = now;
  head.firstData = chain.front();
  int blocks = slot.BlockCount();
  std::vector<int32_t> before;
  if (pager_.Owners().Valid()) before = chain;
  // Where each block goes: the series' own records first, then new ones.
  std::vector<int32_t> at = std::move(chain);
  size_t reused = std::min(at.size(), size_t(blocks));
  at.resize(size_t(blocks));
  for (size_t k = reused; k < at.size(); ++k) at[k] = DSFHeader.nextFree++;
  // Head first, then the data records in chain order, a call per run of
  // consecutive record numbers (the change writes what it holds in record
  // order, W6). Every record of the buffer's first blocks+1 is encoded here.
  RecordBytes* bytes = pager_.IoBuffer(int64_t(blocks) + 1);
  bytes[0] = EncodeHead(head);
  EncodeBlocks(s.cells.data(), at.data(), blocks, bytes + 1);
  auto recNo = [&](size_t i) { return i == 0 ? headRecord : at[i - 1]; };
  for (size_t i = 0, n = size_t(blocks) + 1; i < n;) {
    size_t j = i + 1;
    while (j < n && at[j - 1] == recNo(j - 1) + 1) ++j;
    if (i == 0) pager_.NoteWrittenSpan(headRecord, int32_t(j));
    pager_.WriteRecords(recNo(i), &bytes[i], int32_t(j - i));
    i = j;
  }
  // A new series' entry and record 0 go into the same change as its
  // records: the file has the whole save or none of it.
  if (entry) WriteEntry(*entry);
  WriteDSFHeader();
  pager_.Owners().TakeSeries(headRecord, before, at);
  // What the slot said before, should the change not go through.
  savedInChange_.push_back({&slot, slot.modified, s.header.stamp, s.descriptor.headRecord, s.descriptor.dsfName,
                            s.descriptor.dsfStamp});
  // Kept as a read would find it (a header field wider than its place
  // in the record is stored cut).
  SeriesHeadRecord written;
  if (pager_.Keeping() && !at.empty() && at.front() == head.firstData &&
      DecodeHead(bytes[0], written))
    pager_.KeepSeries(headRecord, written, std::move(at));
  slot.modified = false;
  s.header.stamp = now;
  s.descriptor.headRecord = headRecord;
  // The series now lives in this file: its X link is looked up here.
  s.descriptor.dsfName = DSFHeader.name;
  s.descriptor.dsfStamp = DSFHeader.created;
}

void SeriesStore::StoreSeriesRecords(ColumnSlot& slot, int32_t headRecord, SeriesHeadRecord& head,
                                     DataRecord& firstData) {
  FailureFlag = false;
  if (!SelectOpenSeries(slot) || !IsAttached()) {
    FailureFlag = true;
    return;
  }
  try {
    ChangeScope change(*this);
    CheckLink(headRecord);
    pager_.CheckOwnRecords(headRecord, slot.series_->descriptor.path);
    std::vector<int32_t> chain{head.firstData};
    if (firstData.link != 0) {
      std::vector<int32_t> rest = pager_.ReadChainRecords(firstData.link, slot.BlockCount() - 1, nullptr);
      chain.insert(chain.end(), rest.begin(), rest.end());
    }
    StoreImage(slot, headRecord, head, std::move(chain));
  } catch (const Fault& f) {
    FailWith(f);
  }
}

void SeriesStore::SaveSeries(ColumnSlot& slot, const std::string& path) {
  if (CheckDSFAttachedGuide()) return;
  std::string p = path;
  TrimToFirstWord(p);
  if (!SelectOpenSeries(slot)) {
    FailureFlag = true;
    return;
  }
  try {
    ChangeScope change(*this);
    std::string name;
    DSDirEntry parent;
    bool failure;
    SplitParentPath(p, name, parent, failure);
    if (failure) {
      FailureFlag = true;
      return;
    }
    DSDirEntry entry;
    EntryWrites writes;
    bool isNew = AddEntry(parent, name, kSeriesKind, entry, &writes);
    if (FailureFlag) return;
    SeriesHeadRecord head;
    std::vector<int32_t> chain;
    if (isNew) {
      DSFHeader.nextFree += 2;
      chain.push_back(entry.record + 1);
    } else {
      if (entry.IsDSDir()) {
        // Writing a series there would overwrite the DSDir's block.
        ReportError(p + " is not a series");
        FailureFlag = true;
        return;
      }
      // Checked before anything is written; its records are reused.
      SeriesImage old = pager_.ReadSeries(entry.record, AbsolutePath(p), false);
      head = std::move(old.head);
      chain = std::move(old.chain);
    }
    slot.series_->descriptor.path = AbsolutePath(p);
    StoreImage(slot, entry.record, head, std::move(chain), isNew ? &writes : nullptr);
  } catch (const Fault& f) {
    FailWith(f);
  }
}

void SeriesStore::ApplyImage(ColumnSlot& slot, int32_t headRecord, const std::string& path,
                             SeriesImage& image) {
  ColumnSlot::Series& s = *slot.series_;
  int32_t x = image.head.header.xHead;
  if (x != 0) {
    slot.xSlot = nullptr;
    for (ColumnSlot* o : open_) {
      const SeriesDescriptor& d = o->series_->descriptor;
      if (d.headRecord == x && d.dsfName == DSFHeader.name && d.dsfStamp == DSFHeader.created) {
        slot.xSlot = o;
        break;
      }
    }
    if (!slot.xSlot) ReportError("Warning, x not avail for " + path);
  }
  s.descriptor.headRecord = headRecord;
  s.descriptor.path = path.substr(0, kShortMax);
  s.descriptor.dsfName = DSFHeader.name;
  s.descriptor.dsfStamp = DSFHeader.created;
  s.header = image.head.header;
  s.cells = std::move(image.cells);
  slot.notSaved = false;
  slot.modified = false;
}

void SeriesStore::LoadSeriesRecords(ColumnSlot& slot, int32_t headRecord, const std::string& path) {
  FailureFlag = false;
  if (!SelectOpenSeries(slot) || !IsAttached()) {
    FailureFlag = true;
    return;
  }
  try {
    ReadScope read(pager_);
    SeriesImage image = pager_.ReadSeries(headRecord, path);
    ApplyImage(slot, headRecord, path, image);
  } catch (const Fault& f) {
    FailWith(f);
  }
}

void SeriesStore::OpenSeries(ColumnSlot& slot, const std::string& path) {
  FailureFlag = false;
  std::optional<ReadScope> read;  // one look at the file for the search and the read
  try {
    read.emplace(pager_);
  } catch (const Fault& f) {
    FailWith(f);
    return;
  }
  bool failure;
  DSDirEntry entry;
  FindDSFEntry(path, failure, entry);
  if (failure) {
    FailureFlag = true;
    return;
  }
  if (!entry.Used() || entry.IsDSDir()) {
    FailureFlag = true;
    ReportError(path + " is not a series");
    return;
  }
  try {
    std::string p = path.substr(std::min(path.size(), path.find_first_not_of(' ')));
    SeriesImage image = pager_.ReadSeries(entry.record, AbsolutePath(p));  // the slot keeps its series on damage
    if (SelectOpenSeries(slot)) pager_.KeepSpareCells(std::move(slot.series_->cells));
    OpenSeriesInSlot(slot, "", "");
    ApplyImage(slot, entry.record, AbsolutePath(p), image);
  } catch (const Fault& f) {
    FailWith(f);
  }
}

void SeriesStore::SetCurrentDSDir(const std::string& path) {
  FailureFlag = false;
  std::string p = path;
  size_t a = p.find_first_not_of(' ');
  if (a == std::string::npos) {
    SetRootDir();
    return;
  }
  p = p.substr(a, p.find_last_not_of(' ') - a + 1);
  if (p.back() == '.') p.pop_back();
  if (p.empty()) {
    SetRootDir();
    return;
  }
  // The current DSDir is a place, not a pattern: later relative paths
  // are put behind it.
  if (p.find_first_of("&*?") != std::string::npos) {
    FailureFlag = true;
    return;
  }
  p = AbsolutePath(p);
  bool failure;
  DSDirEntry entry;
  FindDSFEntry(p, failure, entry);
  if (failure || !entry.Used() || !entry.IsDSDir()) {
    FailureFlag = true;
    return;
  }
  CurrentDSDirPath = p;
  CurrentDSDirEntry = entry;
}

void SeriesStore::SetXSeries(const std::string& xPath, const std::string& yPath) {
  if (CheckDSFAttachedGuide()) return;
  try {
    ChangeScope change(*this);
    int32_t xRecord = 0;
    if (xPath.find_first_not_of(' ') != std::string::npos) {
      bool failure;
      DSDirEntry x;
      FindDSFEntry(xPath, failure, x);
      if (failure || !x.Used() || x.IsDSDir()) {
        ReportError("X series missing");
        FailureFlag = true;
        return;
      }
      xRecord = x.record;
    }
    bool failure;
    std::string resultPath;
    DSDirEntry arg{xRecord, "", kSeriesKind};
    WalkDSFPath(yPath, kOpSetX, failure, nullptr, resultPath, arg);
    FailureFlag = failure;
    if (failure) ReportError("Y series name error");
  } catch (const Fault& f) {
    FailWith(f);
  }
}

// ---- The tree picker's tree ----

void SeriesStore::FillTreeNodes(TreeNode& node, int32_t record, int depth, bool includeSeries,
                                RecordSet& seen) {
  for (int32_t rec = record; rec != 0;) {
    if (!seen.Insert(rec)) Damaged();
    DSDirBlock scratch;
    const DSDirBlock& b = pager_.ReadDirBlock(rec, scratch);
    for (const DSDirEntry& e : b.entries) {
      if (!e.Used()) continue;
      if (depth > kMaxDepth) Damaged();
      if (e.IsDSDir()) {
        TreeNode child{e.name, {}};
        CheckLink(e.record);
        FillTreeNodes(child, e.record, depth + 1, includeSeries, seen);
        node.children.push_back(std::move(child));
      } else if (includeSeries) {
        node.children.push_back(TreeNode{e.name, {}});
      }
    }
    rec = b.link;
  }
}

void SeriesStore::ShowDSFTree(bool includeSeries) {
  Tree = TreeNode{"Root", {}};
  if (CheckDSFAttachedGuide()) return;
  platform::Hourglass hourglass;
  try {
    ReadScope read(pager_);
    RecordSet seen;
    FillTreeNodes(Tree, 1, 1, includeSeries, seen);
  } catch (const Fault& f) {
    Tree.children.clear();
    FailWith(f);
  }
}

}  // namespace krv::series
