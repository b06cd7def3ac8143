// The attached data-series file's records: reading and checking them,
// writing them, what is kept of them from one operation to the next and
// while that is valid, and the scopes that let an operation see one state
// of the file and make a change reach it whole or not at all (the block
// file's rollback journal). The rules it keeps are the note atop
// dsf_pager.cpp; the store's operations (series/series_store.h) go
// through it for every record.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/block_file.h"
#include "series/dsf_format.h"
#include "series/record_owners.h"

namespace krv::series {

// What the store says of a file whose records do not hold together.
inline constexpr const char* kDamagedText = "DSF file has been damaged";

// Ends an operation: the file's damage, or a failed read or write.
struct StoreFault {
  std::string text;
  bool always = false;  // the system's file errors are never silenced
};

// A series as stored, read and checked before anything uses it.
struct SeriesImage {
  SeriesHeadRecord head;
  std::vector<int32_t> chain;  // data records in chain order
  std::vector<float> cells;    // their values, block after block
};

// Record numbers met by one walk, so that a cycle is found without a
// node allocated per block: open addressing, 0 marks a free slot (a walk
// never follows record 0).
class RecordSet {
 public:
  // False when `n` was met before.
  bool Insert(int32_t n) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = Hash(n) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == n) return false;
      if (slots_[i] == 0) {
        slots_[i] = n;
        ++used_;
        return true;
      }
    }
  }

 private:
  static size_t Hash(int32_t n) { return size_t(uint32_t(n) * 2654435761u); }
  void Grow() {
    std::vector<int32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
    used_ = 0;
    for (int32_t n : old)
      if (n != 0) Insert(n);
  }
  std::vector<int32_t> slots_;
  size_t used_ = 0;
};

class DSFPager {
 public:
  DSFPager() = default;
  DSFPager(const DSFPager&) = delete;
  DSFPager& operator=(const DSFPager&) = delete;

  // ---- The file ----
  // Opens `path` as given; false with the system's reason in LastError().
  bool Open(const std::string& path, bool readOnly);
  // Closes the file (a change under way is dropped) and forgets whatever
  // was kept of it.
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  bool IsReadOnly() const { return file_.IsReadOnly(); }
  const std::string& Path() const { return file_.Path(); }
  const std::string& LastError() const { return file_.LastError(); }
  // Records on disk when the operation began, and those written since.
  int64_t Records() const { return fileRecords_; }
  // Counts them afresh from the file's size.
  void CountRecords() { fileRecords_ = file_.BlockCount(); }
  bool LinkInFile(int32_t n) const { return n >= 2 && n < fileRecords_; }
  // Refuses a link outside the file as damage.
  void CheckLink(int32_t n) const;
  [[noreturn]] static void Damaged();
  // Damage met in the series at `path`, named.
  [[noreturn]] static void DamagedSeries(const std::string& path);

  // ---- Operations ----
  // Holds the file's shared lock (no change can be half made meanwhile)
  // and looks at the file afresh, for an operation that only reads; nests,
  // also inside a change, whose exclusive lock it then leaves as it is.
  class ReadScope {
   public:
    explicit ReadScope(DSFPager& p);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    DSFPager& p_;
    bool locked_ = false;
  };
  // Holds the file's lock, the change under way in the block file and a
  // fresh look at the file for a change; nests. The outermost commits
  // the change at its end, or drops it when a fault is on its way out.
  class ChangeScope {
   public:
    explicit ChangeScope(DSFPager& p);
    ~ChangeScope();
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
    // Whether this is the outermost scope and its change not yet ended.
    bool Pending() const { return outermost_ && !ended_; }
    // Ends the outermost change now: committed (false when that failed,
    // the reason in CommitFault()) or dropped; true for a nested one.
    bool End(bool commit);
    const std::optional<StoreFault>& CommitFault() const { return commitFault_; }

   private:
    DSFPager& p_;
    int exceptions_;
    bool outermost_ = false;
    bool ended_ = false;
    std::optional<StoreFault> commitFault_;
  };
  bool InChange() const { return changeDepth_ > 0; }
  // Record 0 as the outermost change read it when it began (W3).
  const RecordBytes& ChangeRecord0() const { return record0_; }
  // A fault breaks the change under way off: none of it goes out.
  void FailChange() {
    if (changeDepth_ > 0) changeFailed_ = true;
  }

  // ---- Records ----
  RecordBytes ReadRecord(int32_t n);
  void WriteRecords(int32_t first, const RecordBytes* records, int32_t count);
  void WriteRecord(int32_t n, const RecordBytes& r) { WriteRecords(n, &r, 1); }
  // Room for `records` records, reused from one operation to the next and
  // never cleared: whatever part of it is used is read or encoded first.
  RecordBytes* IoBuffer(int64_t records);

  // ---- DSDir blocks ----
  // The block kept from an earlier read, or read into `scratch`; valid
  // until the next write.
  const DSDirBlock& ReadDirBlock(int32_t n, DSDirBlock& scratch);
  void WriteDirBlock(int32_t n, const DSDirBlock& b);
  // The blocks of a DSDir in chain order, with their record numbers.
  void ReadDirChain(int32_t first, std::vector<int32_t>& records, std::vector<DSDirBlock>& blocks);
  // A DSDir's chain of kept blocks by name, so that a walk naming an entry
  // exactly goes to it instead of through every block of a wide DSDir.
  // Made only from kept blocks that form a proper chain of their own, and
  // forgotten when any of them is written.
  struct DirIndex {
    struct Hit {
      int32_t pos;  // the block's place in the chain
      DSDirEntry entry;
    };
    std::vector<int32_t> records;  // the chain, in order
    std::unordered_map<std::string, std::vector<Hit>> byName;  // upper case; in chain order
  };
  // Null where the chain is not kept whole, or outside an operation.
  const DirIndex* IndexOf(int32_t first);

  // ---- Series ----
  // Without `withCells` only the head and the chain are read and checked,
  // or taken from the kept series.
  // Refused, naming `path`, when damaged, its records another's among
  // them.
  SeriesImage ReadSeries(int32_t headRecord, const std::string& path, bool withCells = true);
  // Refuses the series at `headRecord` when a record of its chain belongs
  // to another's (RecordOwners), building their owners where needed.
  void CheckOwnRecords(int32_t headRecord, const std::string& path);
  // The I/O buffer may hold `held` records from `heldFirst` on, read
  // already. `cells`, when given, may come with storage to reuse.
  std::vector<int32_t> ReadChainRecords(int32_t firstData, int32_t expected,
                                        std::vector<float>* cells, int64_t held = 0,
                                        int32_t heldFirst = 0);
  // Whose records they are (R2), kept on the same terms as the DSDir
  // blocks; the store's changes bring it up to date.
  RecordOwners& Owners() { return owners_; }
  // Whether what is read or written now may be kept (K1, K2).
  bool Keeping() const { return cacheValid_ && opDepth_ > 0; }
  // The series at `headRecord` as just read or written: `head` and its
  // chain. Takes the span last noted as its span: note it first.
  void KeepSeries(int32_t headRecord, const SeriesHeadRecord& head, std::vector<int32_t> chain);
  // The run of records from `headRecord` that held a series just written
  // (the head and the data records that follow it in the file).
  void NoteWrittenSpan(int32_t headRecord, int32_t records) { lastSpan_ = {headRecord, records}; }
  // Values an open replaced in its slot: the next read of a series fills
  // them instead of fresh memory.
  void KeepSpareCells(std::vector<float> cells) { spareCells_ = std::move(cells); }

 private:
  // Records of the attached file.
  void StartOperation(RecordBytes* record0);
  void BeginRead();
  [[noreturn]] void ReadFailed() const;
  void CheckWritable() const;
  [[noreturn]] void WriteFailed();
  // The message for a change cut short that could not be undone.
  StoreFault UndoFailed() const;
  // What the pager keeps of the file after `count` records from `first`
  // went out.
  void NoteWritten(int32_t first, const RecordBytes* records, int32_t count);
  void DropDirCache();
  void KeepDirCache();
  void BuildOwners();
  SeriesImage ReadOwnSeries(int32_t headRecord, const std::string& path, bool withCells);
  void NoteSpan(int32_t headRecord, const std::vector<int32_t>& chain);
  // The end of a change's lock: back to the shared lock where a read
  // around the change holds it, else none.
  void EndChangeLock();

  int changeDepth_ = 0;
  int opDepth_ = 0;
  bool sharedLock_ = false;     // an outermost ReadScope holds the shared lock
  bool changeFailed_ = false;   // a write of this change failed: it is rolled back
  RecordBytes record0_{};       // ChangeRecord0

  // The head and the run of records after it that held the series this
  // store last read or wrote: the size of the first read next time.
  struct Span {
    int32_t head = -1;
    int32_t records = 0;
  } lastSpan_;

  // The head and chain of the series this store last read or wrote, kept
  // on the same terms as the DSDir blocks below: saving over a series just
  // opened or saved need not read its links again. Any write other than
  // record 0's forgets it.
  struct KeptSeries {
    int32_t head = -1;  // -1: none
    SeriesHeadRecord record;
    std::vector<int32_t> chain;
    int32_t spanRecords = 0;  // its Span
  } keptSeries_;
  std::unique_ptr<RecordBytes[]> ioBuf_;  // IoBuffer's
  int64_t ioCap_ = 0;
  std::vector<float> spareCells_;  // KeepSpareCells'

  // DSDir blocks as last read or written, kept from one operation to the
  // next while the file stays as it was when they were (key_): the same
  // stamp and the same change count and next free in record 0. Every
  // change bumps the count, so another store's change empties it.
  struct CacheKey {
    platform::BlockFile::Stamp stamp;
    uint32_t changeCount = 0;
    int32_t nextFree = 0;
    bool operator==(const CacheKey&) const = default;
  };
  std::deque<DSDirBlock> dirBlocks_;  // grows only: what a walk holds stays put
  std::vector<int32_t> dirSlot_;      // by record number: index in dirBlocks_ + 1; 0 = not kept
  const DSDirBlock* KeptDirBlock(int32_t n) const {
    return size_t(n) < dirSlot_.size() && dirSlot_[size_t(n)] ? &dirBlocks_[size_t(dirSlot_[size_t(n)] - 1)]
                                                              : nullptr;
  }
  void KeepDirBlock(int32_t n, const DSDirBlock& b);
  std::unordered_map<int32_t, DirIndex> dirIndex_;  // by the chain's first record
  std::vector<int32_t> dirOwner_;  // by record number: first record of its indexed chain; 0 = none
  void ForgetIndexes(int64_t first, int64_t end);
  RecordOwners owners_;      // kept on the same terms as the DSDir blocks
  bool cacheValid_ = false;  // key_ is the file's state at the start of this operation
  CacheKey key_;

  platform::BlockFile file_{kRecordSize};
  int64_t fileRecords_ = 0;  // records on disk when the operation began, and since
};

}  // namespace krv::series
