// Dotted DSF paths and the one walker that serves every query and bulk
// operation on the attached file's DSDir tree.
//
// Operations that change the file (replace, set X, erase, delete a DSDir)
// collect their matches while the walk reads and checks the tree, and
// write only once the whole walk has gone through: a damaged file is then
// refused without a half-done change.
#include <algorithm>
#include <cassert>
#include <optional>

#include "platform/hourglass.h"
#include "platform/text.h"
#include "series/series_store.h"
#include "series/worksheet_state.h"

namespace krv::series {

// State shared by one walk. The walkers push entries onto the stack, Visit reads the stack and the
// operation's fields, and the collected changes wait here until ApplyChanges runs.
struct SeriesStore::WalkContext {
  ParsedPath parsed;
  DSFOperation operation = kOpFind;
  // Set by Visit to end the walk early. Both walkers check it after each entry and before each
  // block, so no further entry is visited.
  bool stop = false;
  // Raised on entry to ExactWalk or FullWalk and lowered on return, so stack[depth] is always the
  // entry being looked at.
  int depth = 0;
  std::array<DSDirEntry, kMaxDepth + 1> stack;  // level 0 is the root
  // Pointers to the caller's outputs. Every Visit overwrites *resultEntry, so after the walk it
  // holds the last entry visited.
  DSDirEntry* resultEntry = nullptr;
  std::string* resultPath = nullptr;
  // For kOpPathOf, the record and kind that Visit looks for.
  DSDirEntry searchEntry;
  bool found = false;
  // For kOpSetX, the record that ApplyChanges writes into each matched series head.
  int32_t xRecord = 0;
  // The directory of the last tree line, kept so that a run of series under one DSDir prints its
  // heading only once.
  std::array<DSDirEntry, kMaxDepth + 1> printedStack;
  int printedDepth = 0;
  WorksheetState* sheet = nullptr;  // where loads, listings and the picker's list go
  // The column where LoadVisited starts looking for a free slot; it moves past each column it
  // fills.
  int loadColumn = 0;
  bool* failure = nullptr;
  // Insert fails on a block already met, and the walk then calls Damaged(), so a looping link
  // chain cannot make the walk run forever.
  RecordSet seen;  // DSDir blocks read by this walk

  // A change found by the walk, made once the walk is through.
  struct Change {
    DSFOperation operation;
    DSDirEntry entry;
    DSDirEntry parent;
    std::string path;
    // Set only for kOpReplace: the open column whose data is written over the entry's old image.
    ColumnSlot* slot = nullptr;
    // The head and chain read during the walk, so the later write reuses them.
    SeriesHeadRecord head;
    std::vector<int32_t> chain;
  };
  // Kept in visit order and applied in that order.
  std::vector<Change> changes;
};

// ---- Parsing and matching ----

bool SeriesStore::ParseDSFPath(const std::string& path, ParsedPath& out, bool& failure) {
  out = ParsedPath();
  // Sets both the caller's flag and FailureFlag before reporting.
  auto syntaxError = [&] {
    failure = true;
    FailureFlag = true;
    ReportError("Name syntax err");
    return false;
  };
  // The appended space is a sentinel, so every scan below stops at ' ' without a bounds check.
  std::string s = path.substr(0, kShortMax) + " ";
  // A blank path names the root.
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) {
    out.rootOnly = true;
    return true;
  }
  // A leading '&' puts a "&" component first and may be followed by one dot. For example, "&.X"
  // gives the components "&" and "X".
  if (s[i] == '&') {
    out.anchored = true;
    out.components.push_back({"&", false});
    ++i;
    if (s[i] == '.') ++i;
  } else if (s[i] == '.') {
    ++i;
  } else {
    // A relative path is put after the current DSDir path, and the scan starts at index 1. With
    // current path ".A" and input "B", s becomes ".A.B " and the scan begins at 'A'.
    s = (CurrentDSDirPath + "." + s.substr(i)).substr(0, kShortMax) + " ";
    i = 1;
  }
  // Nothing after the prefix: "&" alone means every entry, and "." alone means the root.
  if (s[i] == ' ') {
    if (out.anchored)
      out.everything = true;
    else
      out.rootOnly = true;
    return true;
  }
  for (;;) {
    char c = s[i];
    // An empty component, as in "A..B" or "A.", is a syntax error.
    if (c == '.' || c == ' ') return syntaxError();
    PathComponent comp{std::string(1, platform::UpperAscii(c)), c == '*'};
    for (++i; s[i] != '.' && s[i] != '&' && s[i] != ' '; ++i) {
      // A component that begins with '*' may hold no second '*'.
      if (s[i] == '*' && comp.star) return syntaxError();
      // Letters past kComponentMax are still scanned but are dropped.
      if (comp.text.size() < kComponentMax) comp.text += platform::UpperAscii(s[i]);
    }
    out.components.push_back(std::move(comp));
    // A '&' after a component ends the path, because the loop then breaks on the non-dot. "A.B&"
    // gives A, B and "&".
    if (s[i] == '&') out.components.push_back({"&", false});
    // Deeper than the tree may go: refused rather than walked.
    if (out.Count() > kMaxDepth) return syntaxError();
    if (s[i] != '.') break;
    ++i;
  }
  // Chooses RootFilter over EndFilter in FullWalk.
  out.endsWithAmp = out.components.back().text == "&";
  return true;
}

bool SeriesStore::MatchNameComponent(const PathComponent& component, const std::string& name) {
  const std::string& t = component.text;
  if (!component.star && t.find_first_of("?*") == std::string::npos) {
    // A plain name, the walk's usual case: equal lengths and letters,
    // without making an upper-case copy of every entry's name.
    if (name.size() != t.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
      if (platform::UpperAscii(name[i]) != t[i]) return false;
    return true;
  }
  // Wildcard components go to the mask matcher. Their text is already upper case from parsing, so
  // only the name is converted.
  return pe::MatchMaskSegment(component, platform::UpperAscii(name));
}

// ---- The walk ----

std::string SeriesStore::BuildEntryPath(const WalkContext& c) const {
  // Joins the stack names from level 1 to depth, each after a dot. With A and B at depth 2 this
  // gives ".A.B"; the root gives "".
  std::string p;
  for (int i = 1; i <= c.depth; ++i) {
    p += '.';
    p += c.stack[size_t(i)].name;
  }
  return p.substr(0, kShortMax);
}

bool SeriesStore::RootFilter(const WalkContext& c) const {
  // For ".A.B&", n is 2. Only entries at depth 2 or more whose first two levels match A and B
  // pass: .A.B and everything below it, but not .A.
  int n = c.parsed.Count() - 1;  // the components before the final "&"
  for (int i = 1; i <= n; ++i) {
    if (c.depth < i) return false;
    if (!MatchNameComponent(c.parsed.components[size_t(i - 1)], c.stack[size_t(i)].name))
      return false;
  }
  return true;
}

bool SeriesStore::EndFilter(const WalkContext& c) const {
  if (c.parsed.everything) return true;
  int level = c.depth;
  // Matches the components from the last backwards against the stack from the entry upwards.
  // Reaching "&" accepts any ancestors, so "&.X" passes an X at any depth, such as .P.Q.X.
  for (int j = c.parsed.Count() - 1; j >= 0; --j, --level) {
    const PathComponent& comp = c.parsed.components[size_t(j)];
    if (comp.text == "&") return true;
    // The entry is shallower than the components that remain to match.
    if (level < 1) return false;
    if (!MatchNameComponent(comp, c.stack[size_t(level)].name)) return false;
  }
  return true;
}

void SeriesStore::ExactStep(WalkContext& c, const DSDirEntry& e) {
  c.stack[size_t(c.depth)] = e;
  // A DSDir met before the last component is entered. An entry of either kind found at exactly the
  // path's length is visited, so a series found earlier in the path is ignored.
  if (e.IsDSDir() && c.depth < c.parsed.Count()) {
    CheckLink(e.record);
    ExactWalk(c, e.record);
  } else if (c.depth == c.parsed.Count()) {
    Visit(c, e);
  }
}

void SeriesStore::ExactWalk(WalkContext& c, int32_t record) {
  ++c.depth;
  const PathComponent& comp = c.parsed.components[size_t(c.depth - 1)];
  const DirIndex* index = nullptr;
  // The index is used only for plain names, and only when the pager has one for this record.
  if (!comp.star && comp.text.find_first_of("?*") == std::string::npos) index = pager_.IndexOf(record);
  if (index) {
    // The same blocks met in the same order as below, without reading
    // the entries that cannot match.
    static const std::vector<DirIndex::Hit> kNone;
    auto it = index->byName.find(comp.text);
    const std::vector<DirIndex::Hit>& hits = it == index->byName.end() ? kNone : it->second;
    size_t h = 0;
    // Every block of the chain is still marked seen, in chain order. Hits are taken in step with
    // their block position, so each is handled when its block would have been read.
    for (size_t pos = 0; pos < index->records.size() && !c.stop; ++pos) {
      if (!c.seen.Insert(index->records[pos])) Damaged();
      for (; h < hits.size() && size_t(hits[h].pos) == pos && !c.stop; ++h)
        ExactStep(c, hits[h].entry);
    }
    --c.depth;
    return;
  }
  // Without an index, the link chain is followed until a zero link.
  for (int32_t rec = record; rec != 0 && !c.stop;) {
    if (!c.seen.Insert(rec)) Damaged();
    DSDirBlock scratch;
    // The returned reference may be scratch, which lives for this block's iteration only.
    const DSDirBlock& b = pager_.ReadDirBlock(rec, scratch);
    for (const DSDirEntry& e : b.entries) {
      if (!e.Used() || !MatchNameComponent(comp, e.name)) continue;
      ExactStep(c, e);
      if (c.stop) break;
    }
    rec = b.link;
  }
  --c.depth;
}

bool SeriesStore::FullWalk(WalkContext& c, int32_t record) {
  ++c.depth;
  bool any = false;
  for (int32_t rec = record; rec != 0 && !c.stop;) {
    if (!c.seen.Insert(rec)) Damaged();
    DSDirBlock scratch;
    const DSDirBlock& b = pager_.ReadDirBlock(rec, scratch);
    for (const DSDirEntry& e : b.entries) {
      if (!e.Used()) continue;
      any = true;
      // The stack has no slot beyond kMaxDepth, so an entry that deep counts as damage before it
      // is stored.
      if (c.depth > kMaxDepth) Damaged();  // no path can name it
      c.stack[size_t(c.depth)] = e;
      bool offered = true;
      if (e.IsDSDir()) {
        CheckLink(e.record);
        // A DSDir is offered only when its subtree holds no used entry. A non-empty DSDir is
        // reached through its contents, and an offered DSDir is visited after them.
        offered = !FullWalk(c, e.record);
        if (c.stop) break;
      }
      if (offered && (c.parsed.endsWithAmp ? RootFilter(c) : EndFilter(c))) Visit(c, e);
      if (c.stop) break;
    }
    rec = b.link;
  }
  --c.depth;
  return any;
}

void SeriesStore::WalkDSFPath(const std::string& path, DSFOperation operation, bool& failure,
                              WorksheetState* sheet, std::string& resultPath,
                              DSDirEntry& resultEntry, int firstColumn) {
  // The out-parameters are reset first: failure to false, and (below) resultEntry.record to -1
  // when nothing is visited.
  failure = false;
  if (!IsAttached()) {
    failure = true;
    ReportError("No DSF attached");
    return;
  }
  WalkContext c;
  c.operation = operation;
  c.failure = &failure;
  c.resultEntry = &resultEntry;
  c.resultPath = &resultPath;
  assert(!sheet || &sheet->Store() == this);
  c.sheet = sheet;
  c.loadColumn = firstColumn;
  std::string walked = path;
  // A tree listing ignores the path and walks everything. A printedDepth of -1 means no heading
  // counts as printed yet.
  if (operation == kOpTree) {
    walked = "&";
    c.printedDepth = -1;
  }
  // resultEntry is also an input for these two operations, so it is read before its record is
  // overwritten.
  if (operation == kOpPathOf) c.searchEntry = resultEntry;
  if (operation == kOpSetX) c.xRecord = resultEntry.record;
  resultEntry.record = -1;
  if (!ParseDSFPath(walked, c.parsed, failure)) return;
  // The four writing operations hold a ChangeScope for the walk and ApplyChanges; the others hold
  // only a ReadScope on the pager.
  bool changes = operation == kOpReplace || operation == kOpSetX || operation == kOpErase ||
                 operation == kOpDeleteDSDir;
  try {
    std::optional<ChangeScope> change;
    std::optional<ReadScope> read;
    if (changes)
      change.emplace(*this);
    else
      read.emplace(pager_);
    // Level 0 is the root, so an entry at depth 1 finds its parent DSDir at stack[0].
    c.stack[0] = RootEntry();
    if (c.parsed.rootOnly) {
      c.depth = 0;
      Visit(c, RootEntry());
    } else {
      // A find must name one entry. An anchored or starred path fails here without a message.
      if (operation == kOpFind &&
          (c.parsed.anchored ||
           std::any_of(c.parsed.components.begin(), c.parsed.components.end(),
                       [](const PathComponent& p) { return p.star; }))) {
        failure = true;
        return;
      }
      platform::Hourglass hourglass;
      // Starts from record 1. Paths with '&' take the full walk; plain paths follow their
      // components.
      if (c.parsed.anchored || c.parsed.endsWithAmp)
        FullWalk(c, 1);
      else
        ExactWalk(c, 1);
    }
    // Inside the try, so a fault while writing is reported like one while reading.
    ApplyChanges(c);
  } catch (const Fault& f) {
    failure = true;
    FailWith(f);
    return;
  }
  // kOpPathOf fails when no entry had the searched record and kind.
  if (operation == kOpPathOf) failure = !c.found;
}

void SeriesStore::Visit(WalkContext& c, const DSDirEntry& e) {
  *c.resultEntry = e;
  bool series = !e.IsDSDir();
  switch (c.operation) {
    case kOpFind:
      // A find keeps the first match and stops.
      c.stop = true;
      break;
    case kOpLoad:
      if (series) LoadVisited(c, e);
      break;
    case kOpDetails:
      if (series) SeriesDetails(c, e);
      break;
    case kOpNames:
      // "(dir)" marks DSDirs; series get five spaces, so the paths line up.
      c.sheet->Log.AddLine((series ? "     " : "(dir)") + BuildEntryPath(c));
      break;
    case kOpTree:
      TreeListLine(c, e, false);
      break;
    case kOpDSDirCombo:
      TreeListLine(c, e, true);
      break;
    case kOpPathOf:
      if (e.record == c.searchEntry.record && e.kind == c.searchEntry.kind) {
        *c.resultPath = BuildEntryPath(c);
        c.found = true;
        c.stop = true;
      }
      break;
    case kOpReplace:
      if (series) {
        std::string p = BuildEntryPath(c);
        for (ColumnSlot* s : open_) {
          // Only a series open in some column under the same path (compared without regard to
          // case) is replaced; the first such column is used.
          if (!SameNameNoCase(s->series_->descriptor.path, p)) continue;
          SeriesImage old = pager_.ReadSeries(e.record, p, false);
          c.changes.push_back({kOpReplace, e, {}, p, s, old.head, std::move(old.chain)});
          break;
        }
      }
      break;
    case kOpSetX:
      if (series) {
        std::string p = BuildEntryPath(c);
        SeriesImage old = pager_.ReadSeries(e.record, p, false);
        c.changes.push_back({kOpSetX, e, {}, p, nullptr, old.head, {}});
      }
      break;
    case kOpErase:
      if (series)
        c.changes.push_back({kOpErase, e, c.stack[size_t(c.depth - 1)], BuildEntryPath(c)});
      break;
    case kOpDeleteDSDir:
      if (series) break;
      // The walk goes on; the refusal is flagged but gets no message.
      if (c.depth == 0) {
        // The root holds the file together: it is never removed.
        *c.failure = true;
        FailureFlag = true;
        break;
      }
      c.changes.push_back({kOpDeleteDSDir, e, c.stack[size_t(c.depth - 1)], BuildEntryPath(c)});
      break;
    case kOpSeriesCombo:
      if (series) c.sheet->PickerList.push_back(BuildEntryPath(c));
      break;
    default:
      break;
  }
}

void SeriesStore::ApplyChanges(WalkContext& c) {
  // With no matches nothing is written, not even the header.
  if (c.changes.empty()) return;
  for (WalkContext::Change& ch : c.changes) {
    switch (ch.operation) {
      case kOpReplace:
        StoreImage(*ch.slot, ch.entry.record, ch.head, ch.chain);
        break;
      case kOpSetX:
        ch.head.header.xHead = c.xRecord;
        pager_.WriteRecord(ch.entry.record, EncodeHead(ch.head));
        break;
      case kOpErase:
        RemoveEntry(ch.parent, ch.entry.name, kSeriesKind);
        break;
      case kOpDeleteDSDir:
        // Emptiness is checked again here because earlier changes in the list may have altered the
        // DSDir. A non-empty one is reported and skipped, and the rest still go ahead.
        if (!DSDirEmpty(ch.entry)) {
          ReportError("DSDir " + ch.path + " not empty");
          break;
        }
        RemoveEntry(ch.parent, ch.entry.name, kDSDirKind);
        // Later saves must not go to a place no path reaches.
        if (ch.entry.record == CurrentDSDirEntry.record) SetRootDir();
        break;
      default:  // the walk collects no other change
        break;
    }
  }
  // The header is written once, after all changes.
  WriteDSFHeader();
}

// ---- Visitor operations ----

void SeriesStore::LoadVisited(WalkContext& c, const DSDirEntry& e) {
  assert(c.sheet);
  WorksheetState& sheet = *c.sheet;
  // A failure flagged earlier, such as a column overflow, stops the walk at the next series.
  if (FailureFlag) {
    c.stop = true;
    return;
  }
  std::string p = BuildEntryPath(c);
  // A series already open under this path is reloaded in its own column. Its display is cleared
  // before the reload and shown again after.
  for (ColumnSlot* s : open_) {
    if (!SameNameNoCase(s->series_->descriptor.path, p)) continue;
    SeriesImage image = pager_.ReadSeries(e.record, p);
    int col = sheet.ColumnOf(s);
    if (sheet.Display && col >= 0) sheet.Display->ClearColumnDisplay(col);
    ApplyImage(*s, e.record, p, image);
    if (sheet.Display && col >= 0) sheet.Display->ShowColumn(col);
    return;
  }
  int col = c.loadColumn;
  while (col <= sheet.HighestColumn && sheet.Slot(col).IsOpen()) ++col;
  if (col > sheet.HighestColumn) {
    FailureFlag = true;
    c.stop = true;
    ReportError("LOAD ovflow");
    return;
  }
  SeriesImage image = pager_.ReadSeries(e.record, p);
  NewSeries(sheet.Slot(col), true, "");
  ApplyImage(sheet.Slot(col), e.record, p, image);
  if (sheet.Display) sheet.Display->ShowColumn(col);
  c.loadColumn = col + 1;
}

void SeriesStore::SeriesDetails(WalkContext& c, const DSDirEntry& e) {
  SeriesImage image = pager_.ReadSeries(e.record, BuildEntryPath(c), false);
  const SeriesHeader& h = image.head.header;
  using platform::IntToString;
  assert(c.sheet);
  SeriesLog& log = c.sheet->Log;
  log.AddLine("Series:");
  log.AddLine(" " + BuildEntryPath(c));
  log.AddLine(" ");
  // The year is printed less 1900, so 1998 shows as 98.
  log.AddLine(" Last Save on " + IntToString(h.stamp.year - 1900) + "/" +
              IntToString(h.stamp.month) + "/" + IntToString(h.stamp.day) + " at " +
              IntToString(h.stamp.hour) + ":" + IntToString(h.stamp.minute));
  log.AddLine(" ");
  if (h.Empty())
    log.AddLine(" No data present");
  else
    log.AddLine(" Indices: Lowest=" + IntToString(h.base + h.firstOffset) +
                "         Highest=" + IntToString(h.highest));
  log.AddLine(" ");
  // The comment splits at its first backslash into two lines, each cut to 67 characters. With no
  // backslash, the second line is empty.
  size_t cut = h.comment.find('\\');
  std::string first = h.comment.substr(0, cut);
  std::string second = cut == std::string::npos ? "" : h.comment.substr(cut + 1);
  log.AddLine("    " + first.substr(0, 67));
  log.AddLine("    " + second.substr(0, 67));
  log.AddLine(" ");
  if (h.xHead != 0) {
    bool failure;
    std::string xPath;
    DSDirEntry search{h.xHead, "", kSeriesKind};
    // A nested kOpPathOf walk over the whole file finds the path of the series at record xHead. If
    // none has that record, the error line below is shown.
    WalkDSFPath("&", kOpPathOf, failure, nullptr, xPath, search);
    log.AddLine(failure ? "Error in X reference" : "  X specified as " + xPath);
  } else {
    log.AddLine("  No X specified");
  }
  log.AddLine(" ");
  log.AddLine(" ");
}

void SeriesStore::TreeListLine(WalkContext& c, const DSDirEntry& e, bool toPicker) {
  assert(c.sheet);
  auto emit = [&](const std::string& line) {
    if (toPicker)
      c.sheet->PickerList.push_back(line);
    else
      c.sheet->Log.AddLine(line);
  };
  // A DSDir prints its own path and is stored as printed, with printedDepth one deeper, so a
  // series inside it would not repeat the heading.
  if (e.IsDSDir()) {
    emit(BuildEntryPath(c));
    c.printedDepth = c.depth + 1;
    c.printedStack = c.stack;
    return;
  }
  int n = c.depth;
  // A series' heading is printed only when its levels 1 to n-1 differ from the last printed ones.
  // .A.X then .A.Y print ".A" once; a series at the root prints an empty heading.
  bool printed = c.printedDepth >= n &&
                 std::equal(c.stack.begin() + 1, c.stack.begin() + n, c.printedStack.begin() + 1);
  if (!printed) {
    std::string dir;
    for (int i = 1; i < n; ++i) dir += "." + c.stack[size_t(i)].name;
    emit(dir.substr(0, kShortMax));
  }
  c.printedDepth = n;
  c.printedStack = c.stack;
}

// ---- Entries of one DSDir ----

void SeriesStore::RemoveEntry(const DSDirEntry& dsdir, const std::string& name, uint8_t kind) {
  // Owners().Forget() runs before the chain is read, so it happens even when no entry matches
  // below.
  pager_.Owners().Forget();  // what the entry named is nobody's now
  std::vector<int32_t> records;
  std::vector<DSDirBlock> blocks;
  pager_.ReadDirChain(dsdir.record, records, blocks);
  for (size_t b = 0; b < blocks.size(); ++b) {
    for (DSDirEntry& e : blocks[b].entries) {
      // Names are compared exactly, with case. Only the first used entry of that name and kind is
      // cleared, by setting its record to -1, and only its block is rewritten. With no match,
      // nothing is written.
      if (e.Used() && e.name == name && e.kind == kind) {
        e.record = -1;
        pager_.WriteDirBlock(records[b], blocks[b]);
        return;
      }
    }
  }
}

bool SeriesStore::DSDirEmpty(const DSDirEntry& dsdir) {
  std::vector<int32_t> records;
  std::vector<DSDirBlock> blocks;
  pager_.ReadDirChain(dsdir.record, records, blocks);
  // Empty means no used entry in any block of the chain.
  for (const DSDirBlock& b : blocks)
    for (const DSDirEntry& e : b.entries)
      if (e.Used()) return false;
  return true;
}

void SeriesStore::RemoveDSDirEntry(const DSDirEntry& dsdir, const std::string& name,
                                   uint8_t kind) {
  // A standalone removal with its own scope and header write. When no file is attached it returns
  // without a flag or message.
  FailureFlag = false;
  if (!IsAttached()) return;
  try {
    ChangeScope change(*this);
    RemoveEntry(dsdir, name, kind);
    WriteDSFHeader();
  } catch (const Fault& f) {
    FailWith(f);
  }
}

bool SeriesStore::IsDSDirEmpty(const DSDirEntry& dsdir) {
  FailureFlag = false;
  // No attached file, or a fault while reading, gives false.
  if (!IsAttached()) return false;
  try {
    ReadScope read(pager_);
    return DSDirEmpty(dsdir);
  } catch (const Fault& f) {
    FailWith(f);
    return false;
  }
}

// ---- The walk's callers ----

void SeriesStore::RunDSFOperation(const std::string& path, DSFOperation operation, bool& failure,
                                  WorksheetState* sheet) {
  // The result path and entry are thrown away.
  std::string resultPath;
  DSDirEntry resultEntry;
  WalkDSFPath(path, operation, failure, sheet, resultPath, resultEntry);
}

void SeriesStore::FindDSFEntry(const std::string& path, bool& failure, DSDirEntry& entry) {
  std::string resultPath;
  WalkDSFPath(path, kOpFind, failure, nullptr, resultPath, entry);
}

void SeriesStore::LoadSeriesToColumns(WorksheetState& sheet, int firstColumn, const std::string& path) {
  bool failure;
  std::string resultPath;
  DSDirEntry resultEntry;
  WalkDSFPath(path, kOpLoad, failure, &sheet, resultPath, resultEntry, firstColumn);
  // ORed, because LoadVisited sets FailureFlag on overflow without setting the walk's failure; the
  // other callers below overwrite FailureFlag with failure.
  FailureFlag = FailureFlag || failure;
}

void SeriesStore::ListSeriesDetails(WorksheetState& sheet, const std::string& path) {
  bool failure;
  RunDSFOperation(path, kOpDetails, failure, &sheet);
  FailureFlag = failure;
}

void SeriesStore::ListDSFNames(WorksheetState& sheet, const std::string& path) {
  bool failure;
  RunDSFOperation(path, kOpNames, failure, &sheet);
  FailureFlag = failure;
}

void SeriesStore::ListDSFTree(WorksheetState& sheet) {
  bool failure;
  // The walk replaces any path with "&" for this operation.
  RunDSFOperation("&", kOpTree, failure, &sheet);
  FailureFlag = failure;
}

void SeriesStore::ReplaceSeriesInDSF(const std::string& path) {
  bool failure;
  RunDSFOperation(path, kOpReplace, failure, nullptr);
  FailureFlag = failure;
}

void SeriesStore::EraseSeries(const std::string& path) {
  bool failure;
  RunDSFOperation(path, kOpErase, failure, nullptr);
  FailureFlag = failure;
}

void SeriesStore::DeleteDSDir(const std::string& path) {
  bool failure;
  RunDSFOperation(path, kOpDeleteDSDir, failure, nullptr);
  FailureFlag = failure;
}

void SeriesStore::FillSeriesCombo(WorksheetState& sheet, const std::string& path) {
  bool failure;
  RunDSFOperation(path, kOpSeriesCombo, failure, &sheet);
  FailureFlag = failure;
}

void SeriesStore::FillDSDirCombo(WorksheetState& sheet, const std::string& path) {
  bool failure;
  RunDSFOperation(path, kOpDSDirCombo, failure, &sheet);
  FailureFlag = failure;
}

}  // namespace krv::series
