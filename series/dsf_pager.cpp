// The attached data-series file's records: reads and writes, what is kept
// between operations, and the change and read scopes over the rollback
// journal.
//
// The rules the store keeps, here and in its operations
// =====================================================
// "The lock" is flock(LOCK_EX) on the file, "the shared lock"
// flock(LOCK_SH) on it: either keeps the other out. "The journal" is the
// file's name + "-journal" beside it, laid out as platform/block_journal.h
// says.
// "A change" is one operation that writes (a series saved, a DSDir made,
// an erase, a walk that replaces or links series), or several held as
// one (HoldChanges: Plotvane's save of a root with all its series).
//
// Reading
//  R1. Every record read is checked before it is used: links inside the
//      file, no record met twice in a walk, string lengths within their
//      fields, a series' range within its chain. A damaged file is refused
//      with a message, never followed round a cycle or past its end.
//  R2. No record in two chains: before a series is read or written over,
//      RecordOwners (series/record_owners.h) says whether its head or
//      chain runs into another's records, and then it is refused, naming
//      its path (read, it would show the other's values; saved, it would
//      overwrite them). The map is built when first needed, in one pass
//      over the file, and kept on the terms of K1-K3; this store's own
//      saves and new DSDirs bring it up to date, an erase or a deleted
//      DSDir has it built again. The old-layout store and the solver's
//      runtime walk the file the same way.
//  R3. Every outermost operation that only reads (attaching, opening or
//      loading a series, a walk or listing that changes nothing, the tree
//      picker's tree) holds the shared lock from before its first read to
//      after its last (ReadScope): no change is under way meanwhile, so it
//      sees the file as the last change left it, never half made. Under
//      the shared lock a journal there is hot (J3): the shared lock is let
//      go, the journal rolled back under the lock (waiting for whoever
//      holds either), and the shared lock taken again, before anything is
//      read. A read inside a change keeps the change's lock (flock would
//      convert it to the shared lock, not nest in it); a change inside a
//      read takes the lock in its place and the shared lock again at its
//      end. The old-layout store does the same for its attach and its
//      look-ups; the solver's runtime holds the shared lock from opening
//      the file to closing it.
//
// A change, in order
//  W1. The lock, held to W8, so that two programs never change the file
//      at once.
//  W2. A journal found beside the file is rolled back (J3): under the lock
//      nobody else is changing the file, so it is what a change cut short
//      left. (Attached read-only, the store rolls it back before taking
//      the lock, through a descriptor of its own, and its change fails at
//      its first write.)
//  W3. Record 0 is read afresh and must hold the magic; next free becomes
//      at least the file's size, so that records another program appended
//      are never handed out again.
//  W4. The change's writes are held in memory, and its own reads see them;
//      the file is not touched. The order of the writes within a change
//      therefore never reaches the file.
//  W5. The commit, or a part of the change once it holds more than the
//      block file's hold limit: the old bytes go to the journal (J1),
//      which is synced (J2).
//  W6. The records are written in record order, one write per run of
//      consecutive records.
//  W7. The file is synced, then the journal removed (emptied where it
//      cannot be removed: an empty journal counts as none). With the
//      removal the change is made.
//  W8. A change that went through keeps the cache under the stamp it
//      left (K2); the lock is let go.
//
// The journal
//  J1. What goes in: the bytes each record had before the change, once
//      per record (a record written twice keeps its first old bytes), and
//      in its header the file's size before the change. Records past the
//      old end are not journalled: the cut to the old size removes them.
//  J2. When it is synced: after each part's entries are written and before
//      any record of that part is; its directory too when the journal is
//      new, so that a crash cannot lose it.
//  J3. A journal is hot when it is there and nobody else holds the lock
//      (a holder is the change it belongs to, C6); under the lock or the
//      shared lock, one there is hot. One whose header does
//      not pass its checksum, or is shorter than a header, never counted
//      (by J2 the file was not touched): it is removed. Otherwise its
//      entries count up to the first that does not pass its checksum or
//      is cut short; they are written back, the file is cut to its old
//      size and synced, and the journal removed. The salt in every
//      checksum keeps bytes of an earlier journal from passing as this
//      one's.
//  J4. Who rolls a hot journal back: this store at the start of each
//      outermost read (R3; attaching included) and each change (W2); the
//      old-layout store (viewer/old_dsf.h) the same way; the solver's
//      runtime (runtime/KRVDSF.pas) on opening, under its shared lock as
//      R3 says, and under its lock before it writes. A
//      journal that cannot be rolled back refuses the attach or the
//      operation, with the system's reason, and stays for the next try.
//
// What a crash (a kill, a full disk, the machine stopping) leaves, as the
// next to open the file finds it (J4)
//  C1. Before the journal's first sync: the file untouched. A journal left
//      is torn (removed) or its whole entries hold the bytes the file
//      still has: the old file either way.
//  C2. From the journal's first sync to its removal: its whole entries hold
//      the old bytes of every record written so far (J1, J2); rolled back,
//      the file is the old one, byte for byte.
//  C3. After the removal: the new file, whole. (A machine that stops
//      before the removal itself is on the disk may bring the journal
//      back: rolled back, the old file, still whole.)
//  C4. A crash during a roll-back leaves the journal: the next opener
//      rolls it back again, to the same old file.
//  C5. A change that fails in the program (a file error at any call; or,
//      outside a held change, any fault that breaks its operation off)
//      leaves nothing of itself: what went out is rolled back (where even
//      that fails, the journal stays for J4). A file error is shown with
//      the system's reason, and the series the change saved keep their
//      unsaved marks. Inside a held change a file error ends the whole
//      held change: CommitChanges then writes none of it and is false.
//  C6. A journal beside a file whose lock another holds belongs to a
//      change under way, not to a crash: nobody rolls it back, and nobody
//      reads the file meanwhile. Every reader (this store, the old-layout
//      store, the solver's runtime) waits for the shared lock (R3), which
//      the change lets go only after W7, so no read meets a change half
//      made.
// So a series saved over itself holds its old values or its new ones, to
// the next opener after a crash and to a reader in another program alike,
// and a held change (a root and all its series) is in the file whole or
// not at all.
//
// What the store keeps between operations
//  K1. DSDir blocks as last read or written (up to kDirCacheMax of them),
//      their by-name indexes, the head and chain of the series last read
//      or written, and the owners map (R2): a walk of the tree then costs
//      no reads, and a save over a series just opened or saved need not
//      read its chain again. Record 0 and the values of a series are read
//      afresh; the span of the last series read only sizes the next first
//      read (every record it brings is checked as it stands).
//  K2. They are kept while the file is as it was when they were: the key
//      is the file's stamp (device, inode, size, modification and change
//      times) with record 0's change count and next free, looked at first
//      by every outermost operation, under its lock or shared lock (W1,
//      R3) and after any hot journal is rolled back; any difference in
//      the key empties them. This store's writes
//      go through them and keep the key up to date; a change that fails
//      empties them.
//  K3. What tells that another program changed the file: a change bumps
//      record 0's change count (this store's WriteDSFHeader, which every
//      operation that writes ends with, AddDSDirEntry alone leaving
//      record 0 to its caller; the solver's runtime too), which holds
//      even where the file system's clock is too coarse to move the stamp;
//      any other write moves the stamp, to that clock's resolution. The
//      store keeps its descriptor: a file renamed into the path is not
//      seen (no program of the system does that to an existing store).
#include "series/dsf_pager.h"

#include <algorithm>
#include <cassert>

#include "platform/text.h"

namespace krv::series {

namespace {
constexpr int32_t kReadAhead = 512;     // records per read of a chain
constexpr int32_t kHeadReadAhead = 8;  // records read with a series head
constexpr size_t kDirCacheMax = 1 << 16;  // blocks kept, about 12 MB at most
}  // namespace

// ---- The file ----

bool DSFPager::Open(const std::string& path, bool readOnly) {
  return file_.Open(path, readOnly ? platform::BlockFile::Mode::ReadOnly : platform::BlockFile::Mode::ReadWrite);
}

void DSFPager::Close() {
  file_.Close();
  DropDirCache();
  lastSpan_ = Span();
}

void DSFPager::Damaged() { throw StoreFault{kDamagedText}; }

void DSFPager::DamagedSeries(const std::string& path) { throw StoreFault{std::string(kDamagedText) + ": " + path}; }

void DSFPager::CheckLink(int32_t n) const {
  if (!LinkInFile(n)) Damaged();
}

// ---- Records ----
//
// What is kept from one operation to the next, and for how long: K1-K3.

void DSFPager::StartOperation(RecordBytes* record0) {
  platform::BlockFile::Stamp stamp;
  RecordBytes r;
  if (!file_.GetStamp(stamp)) {
    fileRecords_ = 0;
    DropDirCache();
    return;
  }
  // A journal left by a change cut short is rolled back before this: by
  // the read's shared lock (ReadScope) or the change's (W2).
  fileRecords_ = stamp.size / int64_t(kRecordSize);
  if (fileRecords_ < 1 || !file_.ReadBlocks(0, 1, r.data())) {
    DropDirCache();
    if (record0 && fileRecords_ >= 2) ReadFailed();
    return;
  }
  DSFHeaderRecord h;
  DecodeHeader(r, h);
  CacheKey key{stamp, h.changeCount, h.nextFree};
  if (!cacheValid_ || !(key == key_)) {
    DropDirCache();
    cacheValid_ = true;
  }
  key_ = key;
  if (record0) *record0 = r;
}

void DSFPager::DropDirCache() {
  dirBlocks_.clear();
  dirSlot_.clear();
  dirIndex_.clear();
  dirOwner_.clear();
  keptSeries_.head = -1;
  owners_.Forget();
  cacheValid_ = false;
}

// ---- Whose records (R2) ----

void DSFPager::BuildOwners() {
  std::vector<int32_t> links(size_t(std::max<int64_t>(fileRecords_, 0)));
  constexpr int64_t kChunk = 8192;  // records per read
  std::vector<RecordBytes> chunk(size_t(std::min<int64_t>(kChunk, int64_t(links.size()))));
  for (int64_t first = 0; first < int64_t(links.size()); first += kChunk) {
    int64_t n = std::min<int64_t>(kChunk, int64_t(links.size()) - first);
    if (!file_.ReadBlocks(first, n, chunk[0].data())) ReadFailed();
    for (int64_t k = 0; k < n; ++k) links[size_t(first + k)] = DataLink(chunk[size_t(k)]);
  }
  owners_.Build(links, [&](int32_t record, std::vector<RecordOwners::Entry>& entries, int32_t& link) {
    DSDirBlock read;
    const DSDirBlock* b = Keeping() ? KeptDirBlock(record) : nullptr;
    if (!b) {
      if (!DecodeDirBlock(ReadRecord(record), read)) return false;
      b = &read;
    }
    entries.clear();
    for (const DSDirEntry& e : b->entries)
      if (e.Used()) entries.push_back({e.record, e.IsDSDir()});
    link = b->link;
    return true;
  });
}

void DSFPager::CheckOwnRecords(int32_t headRecord, const std::string& path) {
  if (!owners_.Valid()) BuildOwners();
  if (owners_.Damaged(headRecord)) DamagedSeries(path);
  // Kept only while the file stays as this store knows it.
  if (!Keeping()) owners_.Forget();
}

// ---- What is kept (K1-K3) ----

const DSFPager::DirIndex* DSFPager::IndexOf(int32_t first) {
  if (!Keeping()) return nullptr;
  auto found = dirIndex_.find(first);
  if (found != dirIndex_.end()) return &found->second;
  // Whatever is not kept, or not a plain chain (a link out of the file, a
  // block met twice or shared with another chain), is left to the walk
  // that reads and checks block by block.
  DirIndex idx;
  RecordSet met;
  for (int32_t rec = first; rec != 0;) {
    const DSDirBlock* b = KeptDirBlock(rec);
    if (!b || (rec != 1 && !LinkInFile(rec)) || (b->link != 0 && !LinkInFile(b->link)) ||
        !met.Insert(rec) || (size_t(rec) < dirOwner_.size() && dirOwner_[size_t(rec)] != 0))
      return nullptr;
    int32_t pos = int32_t(idx.records.size());
    idx.records.push_back(rec);
    for (const DSDirEntry& e : b->entries)
      if (e.Used()) idx.byName[platform::UpperAscii(e.name)].push_back({pos, e});
    rec = b->link;
  }
  for (int32_t rec : idx.records) {
    if (size_t(rec) >= dirOwner_.size()) dirOwner_.resize(size_t(rec) + 1, 0);
    dirOwner_[size_t(rec)] = first;
  }
  return &dirIndex_.insert_or_assign(first, std::move(idx)).first->second;
}

void DSFPager::ForgetIndexes(int64_t first, int64_t end) {
  end = std::min<int64_t>(end, int64_t(dirOwner_.size()));
  for (int64_t n = first; n < end; ++n) {
    int32_t owner = dirOwner_[size_t(n)];
    if (owner == 0) continue;
    auto it = dirIndex_.find(owner);
    if (it != dirIndex_.end()) {
      for (int32_t rec : it->second.records) dirOwner_[size_t(rec)] = 0;
      dirIndex_.erase(it);
    }
    dirOwner_[size_t(n)] = 0;
  }
}

void DSFPager::KeepDirBlock(int32_t n, const DSDirBlock& b) {
  if (!Keeping() || n < 1) return;
  if (size_t(n) >= dirSlot_.size()) dirSlot_.resize(size_t(n) + 1, 0);
  int32_t& slot = dirSlot_[size_t(n)];
  if (slot) {
    dirBlocks_[size_t(slot - 1)] = b;
  } else if (dirBlocks_.size() < kDirCacheMax) {
    dirBlocks_.push_back(b);
    slot = int32_t(dirBlocks_.size());
  }
}

// At the end of a change that went through: the cache holds what was
// written, so it stays valid for the file as this change left it.
void DSFPager::KeepDirCache() {
  if (!cacheValid_ || !file_.GetStamp(key_.stamp)) DropDirCache();
}

void DSFPager::BeginRead() { StartOperation(nullptr); }

RecordBytes DSFPager::ReadRecord(int32_t n) {
  assert(n >= 0 && opDepth_ > 0);  // a checked link, read inside an operation (R3, W1)
  RecordBytes r;
  if (!file_.ReadBlocks(n, 1, r.data())) ReadFailed();
  return r;
}

void DSFPager::ReadFailed() const {
  throw StoreFault{"I/O error reading " + file_.Path() + ": " + file_.LastError(), true};
}

void DSFPager::CheckWritable() const {
  if (file_.IsReadOnly())
    throw StoreFault{"I/O error writing " + file_.Path() + ": attached read-only", true};
}

void DSFPager::WriteFailed() {
  DropDirCache();  // the change is rolled back: the file is as it was before it
  changeFailed_ = true;
  throw StoreFault{"I/O error writing " + file_.Path() + ": " + file_.LastError(), true};
}

StoreFault DSFPager::UndoFailed() const {
  return StoreFault{"I/O error restoring " + file_.Path() + ": " + file_.LastError(), true};
}

void DSFPager::WriteRecords(int32_t first, const RecordBytes* records, int32_t count) {
  CheckWritable();
  // Only inside a change, which holds every write until its commit (W1, W4).
  assert(changeDepth_ > 0 && file_.InChange());
  assert(first >= 0 && count > 0);
  if (!file_.WriteBlocks(first, count, records->data())) WriteFailed();
  NoteWritten(first, records, count);
}

void DSFPager::NoteWritten(int32_t first, const RecordBytes* records, int32_t count) {
  fileRecords_ = std::max<int64_t>(fileRecords_, int64_t(first) + count);
  if (first == 0) {
    DSFHeaderRecord h;
    DecodeHeader(records[0], h);
    key_.changeCount = h.changeCount;
    key_.nextFree = h.nextFree;
  }
  // Kept blocks these records overwrite are no longer what the file holds.
  // Record 0 is never part of a series.
  if (int64_t(first) + count > 1) keptSeries_.head = -1;
  int64_t end = std::min<int64_t>(int64_t(first) + count, int64_t(dirSlot_.size()));
  for (int64_t n = first; n < end; ++n) dirSlot_[size_t(n)] = 0;
  ForgetIndexes(first, int64_t(first) + count);
}

// ---- Scopes ----

DSFPager::ChangeScope::ChangeScope(DSFPager& p) : p_(p), exceptions_(std::uncaught_exceptions()) {
  ++p_.opDepth_;
  if (p_.changeDepth_++ > 0) return;
  outermost_ = true;
  // Attached read-only, the store rolls back a journal left there through
  // a descriptor of its own, before its lock is taken.
  if (p_.file_.IsReadOnly() && p_.file_.RecoverJournal() == platform::BlockFile::Recovery::kFailed) {
    --p_.changeDepth_;
    --p_.opDepth_;
    throw p_.UndoFailed();
  }
  if (!p_.file_.Lock()) {
    --p_.changeDepth_;
    --p_.opDepth_;
    throw StoreFault{"I/O error locking " + p_.file_.Path() + ": " + p_.file_.LastError(), true};
  }
  try {
    // A change of a file attached read-only fails at its first write.
    if (!p_.file_.IsReadOnly() && !p_.file_.BeginChange()) throw p_.UndoFailed();
    p_.changeFailed_ = false;
    p_.StartOperation(&p_.record0_);
  } catch (...) {
    p_.file_.AbandonChange();
    p_.DropDirCache();
    p_.EndChangeLock();
    --p_.changeDepth_;
    --p_.opDepth_;
    throw;
  }
}

bool DSFPager::ChangeScope::End(bool commit) {
  if (!Pending()) return true;
  ended_ = true;
  bool ok = true;
  if (commit && !p_.changeFailed_ && !p_.file_.CommitChange()) {
    ok = false;
    p_.DropDirCache();
    commitFault_ = StoreFault{"I/O error writing " + p_.file_.Path() + ": " + p_.file_.LastError(), true};
  } else if (!commit || p_.changeFailed_) {
    ok = false;
    p_.file_.AbandonChange();
    p_.DropDirCache();
  }
  if (ok) p_.KeepDirCache();
  assert(!p_.file_.InChange());  // committed or dropped: no journal of it is left behind
  p_.EndChangeLock();
  return ok;
}

DSFPager::ChangeScope::~ChangeScope() {
  // A change broken off by a fault leaves nothing of itself in the file.
  End(std::uncaught_exceptions() <= exceptions_);
  --p_.changeDepth_;
  --p_.opDepth_;
}

DSFPager::ReadScope::ReadScope(DSFPager& p) : p_(p) {
  if (p_.opDepth_ == 0 && p_.file_.IsOpen()) {
    switch (p_.file_.LockShared()) {
      case platform::BlockFile::ReadLock::kHeld: break;
      case platform::BlockFile::ReadLock::kRestoreFailed: p_.DropDirCache(); throw p_.UndoFailed();
      case platform::BlockFile::ReadLock::kLockFailed:
        throw StoreFault{"I/O error locking " + p_.file_.Path() + ": " + p_.file_.LastError(), true};
    }
    locked_ = p_.sharedLock_ = true;
    try {
      p_.BeginRead();
    } catch (...) {
      p_.sharedLock_ = false;
      p_.file_.Unlock();
      throw;
    }
  } else if (p_.opDepth_ == 0) {
    p_.BeginRead();
  }
  ++p_.opDepth_;
}

DSFPager::ReadScope::~ReadScope() {
  --p_.opDepth_;
  if (!locked_) return;
  p_.sharedLock_ = false;
  p_.file_.Unlock();
}

void DSFPager::EndChangeLock() {
  if (!sharedLock_) {
    file_.Unlock();
    return;
  }
  // The change is whole or undone: the read around it goes on under the
  // shared lock (flock converts the exclusive one).
  if (file_.LockShared() != platform::BlockFile::ReadLock::kHeld) sharedLock_ = false;
}

const DSDirBlock& DSFPager::ReadDirBlock(int32_t n, DSDirBlock& scratch) {
  if (n != 1) CheckLink(n);
  bool usable = Keeping();
  const DSDirBlock* kept = usable ? KeptDirBlock(n) : nullptr;
  if (!kept) {
    if (!DecodeDirBlock(ReadRecord(n), scratch)) Damaged();
    KeepDirBlock(n, scratch);
    kept = usable && KeptDirBlock(n) ? KeptDirBlock(n) : &scratch;
  }
  if (kept->link != 0) CheckLink(kept->link);
  return *kept;
}

void DSFPager::WriteDirBlock(int32_t n, const DSDirBlock& b) {
  WriteRecord(n, EncodeDirBlock(b));
  KeepDirBlock(n, b);
}

void DSFPager::ReadDirChain(int32_t first, std::vector<int32_t>& records,
                               std::vector<DSDirBlock>& blocks) {
  records.clear();
  blocks.clear();
  for (int32_t rec = first; rec != 0;) {
    // A chain longer than the file has records meets some record twice.
    if (int64_t(records.size()) >= fileRecords_) Damaged();
    DSDirBlock scratch;
    blocks.push_back(ReadDirBlock(rec, scratch));
    records.push_back(rec);
    rec = blocks.back().link;
  }
}

RecordBytes* DSFPager::IoBuffer(int64_t records) {
  if (records > ioCap_) {
    // Not cleared: a buffer zeroed only to be read over costs about as
    // much as copying the records themselves.
    ioBuf_ = std::make_unique_for_overwrite<RecordBytes[]>(size_t(records));
    ioCap_ = records;
  }
  return ioBuf_.get();
}

std::vector<int32_t> DSFPager::ReadChainRecords(int32_t firstData, int32_t expected,
                                                   std::vector<float>* cells, int64_t held,
                                                   int32_t heldFirst) {
  std::vector<int32_t> chain;
  size_t announced = size_t(std::clamp<int64_t>(expected, 1, fileRecords_));
  chain.reserve(announced);
  // Sized once for the blocks the head announces (a reused vector of that
  // size is not filled at all): each block is then copied into its place.
  if (cells) cells->resize(announced * kBlockCells);
  for (int32_t rec = firstData;;) {
    CheckLink(rec);
    // A chain longer than the file has records meets some record twice.
    if (int64_t(chain.size()) >= fileRecords_) Damaged();
    if (rec < heldFirst || int64_t(rec) >= int64_t(heldFirst) + held) {
      // Chains are mostly runs of consecutive records: read ahead.
      int64_t want = std::clamp<int64_t>(int64_t(expected) - int64_t(chain.size()), 1, kReadAhead);
      want = std::min<int64_t>(want, fileRecords_ - rec);
      if (!file_.ReadBlocks(rec, want, IoBuffer(want)->data())) ReadFailed();
      heldFirst = rec;
      held = want;
    }
    assert(rec >= heldFirst && int64_t(rec) < int64_t(heldFirst) + held && held <= ioCap_);
    const RecordBytes& r = ioBuf_[size_t(rec - heldFirst)];
    int32_t link;
    if (cells) {
      size_t at = chain.size() * kBlockCells;
      if (at + kBlockCells > cells->size()) cells->resize(at + kBlockCells);  // more than announced
      DecodeCells(r, link, cells->data() + at);
    } else {
      link = DataLink(r);
    }
    chain.push_back(rec);
    if (link == 0) break;
    rec = link;
  }
#ifndef NDEBUG
  // Links are the records' own: a record met twice would be met again and
  // again, past the file's record count. A chain that comes back never
  // revisits one.
  RecordSet met;
  for (int32_t rec : chain) {
    bool first = met.Insert(rec);
    assert(first);
  }
#endif
  // A chain shorter than announced is refused by the caller.
  return chain;
}

SeriesImage DSFPager::ReadSeries(int32_t headRecord, const std::string& path, bool withCells) {
  try {
    return ReadOwnSeries(headRecord, path, withCells);
  } catch (const StoreFault& f) {
    if (f.text == kDamagedText) DamagedSeries(path);  // named: the damage is this series'
    throw;
  }
}

SeriesImage DSFPager::ReadOwnSeries(int32_t headRecord, const std::string& path, bool withCells) {
  CheckLink(headRecord);
  CheckOwnRecords(headRecord, path);
  SeriesImage im;
  bool keeping = Keeping();
  if (!withCells && keeping && keptSeries_.head == headRecord) {
    // Read and checked by this store, and nothing has written there since.
    im.head = keptSeries_.record;
    im.chain = keptSeries_.chain;
    lastSpan_ = {headRecord, keptSeries_.spanRecords};
    return im;
  }
  // The data records mostly follow their head: a short series, or one
  // laid out as when this store last met it, comes in the same read.
  // Every record is checked as it stands, so a wrong guess costs only a
  // further read.
  int64_t ahead = kHeadReadAhead;
  if (headRecord == lastSpan_.head) ahead = std::clamp<int64_t>(lastSpan_.records, 1, kReadAhead);
  ahead = std::min<int64_t>(ahead, fileRecords_ - headRecord);
  assert(ahead >= 1);  // the head is a checked link
  if (!file_.ReadBlocks(headRecord, ahead, IoBuffer(ahead)->data())) ReadFailed();
  if (!DecodeHead(ioBuf_[0], im.head)) Damaged();
  const SeriesHeader& h = im.head.header;
  if (h.firstOffset > kBlockCells - 1 && !h.Empty()) Damaged();
  int32_t expected = h.Empty() ? 1 : (int32_t(h.highest) - h.base) / kBlockCells + 1;
  if (withCells) im.cells = std::move(spareCells_);
  im.chain = ReadChainRecords(im.head.firstData, expected, withCells ? &im.cells : nullptr, ahead,
                              headRecord);
  if (!h.Empty()) {
    int lowest = h.base + h.firstOffset;
    int span = int(h.highest) - h.base;
    if (lowest > h.highest || span >= int(im.chain.size()) * kBlockCells) Damaged();
  }
  NoteSpan(headRecord, im.chain);
  if (keeping) KeepSeries(headRecord, im.head, im.chain);
  return im;
}

void DSFPager::KeepSeries(int32_t headRecord, const SeriesHeadRecord& head,
                             std::vector<int32_t> chain) {
  keptSeries_.head = headRecord;
  keptSeries_.record = head;
  keptSeries_.chain = std::move(chain);
  keptSeries_.spanRecords = lastSpan_.records;
}

void DSFPager::NoteSpan(int32_t headRecord, const std::vector<int32_t>& chain) {
  size_t k = 0;
  while (k < chain.size() && int64_t(chain[k]) == int64_t(headRecord) + 1 + int64_t(k)) ++k;
  lastSpan_ = {headRecord, int32_t(k + 1)};
}

}  // namespace krv::series
