// The least-squares set-up: the source scan, the check against the store
// and the data-control dialog's commands.
#include "series/LSQU.h"

#include <unistd.h>

#include <algorithm>

#include "platform/file_resolver.h"
#include "platform/hourglass.h"
#include "platform/text.h"
#include "platform/user_prompts.h"
#include "series/WkUnit.h"

namespace krv::series {

using platform::EqualsCaseBlind;
using platform::UpperAscii;

// ---- The scanner ----

namespace {

// The longest text ReadQuotedArgument returns; a longer quoted argument is cut to this many
// characters rather than refused.
constexpr size_t kArgumentMax = 127;

// Walks the text from `from`, skipping brace and "(*" comments, and calls
// `test` at every character outside them while i + width <= size; returns
// the position where `test` held, or npos.
template <class Test>
size_t ScanOutsideComments(const std::string& t, size_t from, size_t width, Test test) {
  // The two comment kinds do not nest: inside a brace comment only "}" is looked for, so a "(*"
  // there opens nothing, and inside a "(*" comment a "{" is ignored.
  bool brace = false, paren = false;
  size_t parenOpenedAt = 0;  // the "*" that opened it cannot also close it
  // The bound lets test read width characters from i. Comment state is followed only over the
  // positions visited, so with width 6 the last five characters are never looked at.
  for (size_t i = from; i + width <= t.size(); ++i) {
    char c = t[i];
    if (brace) {
      if (c == '}') brace = false;
    } else if (paren) {
      // The close must come at least two characters after the opening "*": in "(*)" the ")" sits
      // right after the opener and the comment stays open, while "(**)" closes.
      if (c == ')' && i > parenOpenedAt + 1 && t[i - 1] == '*') paren = false;
    } else if (c == '{') {
      brace = true;
    } else if (c == '*' && i > 0 && t[i - 1] == '(') {
      paren = true;
      parenOpenedAt = i;
    } else if (test(i)) {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace

// The match is ASCII case-blind and begins at or after Position. On success Position points at the
// match's first character, not past it, so a second call without moving finds the same place. An
// empty keyword or no match leaves Position unchanged.
bool SourceScanner::FindSourceKeyword(const std::string& keyword) {
  if (keyword.empty()) return false;
  std::string key = UpperAscii(keyword);
  // A match may end on the text's last character.
  size_t at = ScanOutsideComments(text_, Position, key.size(), [&](size_t i) {
    for (size_t k = 0; k < key.size(); ++k)
      if (platform::UpperAscii(text_[i + k]) != key[k]) return false;
    return true;
  });
  if (at == std::string::npos) return false;
  Position = at;
  return true;
}

// Leaves Position on the character found; a miss leaves Position where it was.
bool SourceScanner::FindChar(char c) {
  size_t at = ScanOutsideComments(text_, Position, 1, [&](size_t i) { return text_[i] == c; });
  if (at == std::string::npos) return false;
  Position = at;
  return true;
}

// ArgumentOk works as a latch: once a read fails, every later call returns an empty string without
// scanning, so a run of reads can be checked once at the end. The closing quote is also searched
// for outside comments, so a "{" between the quotes starts a comment for that search.
std::string SourceScanner::ReadQuotedArgument() {
  if (!ArgumentOk) return "";
  if (!FindChar('\'')) {
    ArgumentOk = false;
    return "";
  }
  size_t open = Position;
  Position = open + 1;
  if (!FindChar('\'')) {
    ArgumentOk = false;
    // With no closing quote Position returns to the unmatched opening quote.
    Position = open;
    return "";
  }
  // For quotes at 10 and 15 this takes the four characters 11 to 14; '' gives an empty argument
  // while ArgumentOk stays true.
  std::string argument = text_.substr(open + 1, std::min(Position - open - 1, kArgumentMax));
  ++Position;
  return argument;
}

// ---- The scan ----

namespace {

// A name becomes a DSDir below the problem's: one component of a path,
// unlike the others, and none of the problem's own series.
bool BadName(const std::string& name, const std::vector<std::string>& taken, bool runEnabled) {
  if (name.empty() || name.size() > kLsqNameMax) return true;
  // Spaces and control characters are refused, and so are ".", "&", "*" and "?": names are joined
  // into paths with ".", and the paths ".&" and ".*" are passed to the store in this file.
  for (char c : name)
    if (static_cast<unsigned char>(c) <= ' ' || std::string_view(".&*?").find(c) != std::string_view::npos)
      return true;
  // "Controls" is the series SetupBtClick makes in the problem's DSDir and "Time" the DSDir it
  // makes when runs are enabled, so a name equal to either, in any case, would collide with them.
  if (EqualsCaseBlind(name, "Controls") || (runEnabled && EqualsCaseBlind(name, "Time"))) return true;
  // Compared case-blind with the names accepted so far, so one name cannot appear twice in or
  // across the checked lists.
  return std::any_of(taken.begin(), taken.end(),
                     [&](const std::string& t) { return EqualsCaseBlind(t, name); });
}

void RefuseName(const std::string& name) { platform::Prompts().ShowMessage("Bad LSQ name: " + name); }

// One marker's list in the record. count points at a counter holding the index of the last name
// stored, -1 for none, and names at the first element of the record's array of at most limit
// entries.
struct NameList {
  const char* marker;
  const char* tooMany;
  int8_t* count;
  std::string* names;
  int limit;
  bool checked;  // a DSDir is made for each name
};

}  // namespace

// Resets the four counts to -1 and both names, finds LSQSETUP, reads its two quoted arguments (the
// store's file name, then the problem name), and then collects the names after each list marker.
// On a refusal the record keeps what was read up to that point, including the two names cut to
// length.
ScanResult ScanLsqSetup(const LsqSourceTexts& texts, LsqSetupRecord& record) {
  record.BetaCount = record.DepCount = record.IndepCount = record.RunCount = -1;
  record.DsfName.clear();
  record.ProblemName.clear();
  auto& prompts = platform::Prompts();

  // A psy text under 20 characters counts as absent and the qtl text is scanned instead; anyFile
  // is tried only when the chosen text has no LSQSETUP outside comments.
  SourceScanner scan(texts.psy.size() < 20 ? texts.qtl : texts.psy);
  if (!scan.FindSourceKeyword("LSQSETUP")) {
    scan = SourceScanner(texts.anyFile);
    if (!scan.FindSourceKeyword("LSQSETUP")) {
      prompts.ShowMessage("No LSQ code found");
      return ScanResult::NoCode;
    }
  }
  const std::string& text = scan.Text();
  // Runs are enabled when the character just before the keyword is a "D" in either case, as in
  // "DLSQSETUP"; a keyword at the very start has no such character.
  record.RunEnabled = scan.Position > 0 && UpperAscii(text[scan.Position - 1]) == 'D';
  // If the first read found no quotes, the second returns empty without scanning.
  std::string dsf = scan.ReadQuotedArgument();
  std::string problem = scan.ReadQuotedArgument();
  record.DsfName = dsf.substr(0, kLsqDsfNameMax);
  record.ProblemName = problem.substr(0, kLsqNameMax);
  if (!scan.ArgumentOk) {
    prompts.ShowMessage("LSQSETUP err");
    return ScanResult::SetupError;
  }
  // The store's file name and the problem's DSDir must be what they say.
  if (dsf.empty() || dsf.size() > kLsqDsfNameMax) {
    RefuseName(dsf);
    return ScanResult::BadName;
  }
  // The problem name goes through the same test with no taken names and runs off, so "Time" is
  // accepted here.
  if (BadName(problem, {}, false)) {
    RefuseName(problem);
    return ScanResult::BadName;
  }

  // Names of the three checked lists in the order accepted; the run names are not added, so they
  // may repeat the others.
  std::vector<std::string> taken;
  // The run list must stay last: the loop below stops at the first unchecked list when runs are
  // off.
  NameList lists[] = {
      {"_LSQBETA", "Too many B", &record.BetaCount, record.BetaNames.data(), kMaxBetas, true},
      {"LSQDEP", "Too many D", &record.DepCount, record.DepNames.data(), kMaxDeps, true},
      {"_LSQINDEP", "Too many I", &record.IndepCount, record.IndepNames.data(), kMaxIndeps, true},
      {"_DLSQRUN", "Too many R", &record.RunCount, record.RunNames.data(), kMaxRuns, false},
  };
  for (const NameList& list : lists) {
    if (!list.checked && !record.RunEnabled) break;
    // Every list is searched from the text's start, so markers before LSQSETUP count too.
    scan.Position = 0;
    while (scan.FindSourceKeyword(list.marker)) {
      size_t after = scan.Position + std::string_view(list.marker).size();
      // With count holding the last index, count + 1 is how many names are stored. For a limit of
      // 3 the names go to 0, 1 and 2, and a fourth marker sees 3 >= 3 and is refused, so a list
      // holds at most limit names.
      if (*list.count + 1 >= list.limit) {
        prompts.ShowMessage(list.tooMany);
        return ScanResult::Read;  // what was read stays; the lists after it are not read
      }
      // A marker without quotes latches ArgumentOk false, so this and every later read return
      // empty; an empty name is refused in the checked lists and stored as it is in the run list.
      std::string name = scan.ReadQuotedArgument();
      // Go on after the argument, never at the same marker again.
      scan.Position = std::max(scan.Position, after);
      if (list.checked) {
        if (BadName(name, taken, record.RunEnabled)) {
          RefuseName(name);
          return ScanResult::BadName;
        }
        taken.push_back(name);
      }
      ++*list.count;
      list.names[*list.count] = name.substr(0, kLsqNameMax);
    }
  }
  return ScanResult::Read;
}

// ---- The check against the store ----

namespace {

// Holds back what a store would show while the check looks at it, so that
// the check can say it once, in its own words; questions and dialogs still
// go to the prompts in force.
class HeldMessages : public platform::UserPrompts {
 public:
  // Saves the prompts in force and installs itself; the destructor puts them back, so instances
  // must end in reverse order of creation, as scoped objects do. Copying is deleted since a copy
  // would restore the outer prompts a second time.
  HeldMessages() : outer_(platform::Prompts()) { platform::SetPrompts(this); }
  ~HeldMessages() override { platform::SetPrompts(&outer_); }
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;

  // Messages are kept in arrival order; the check reports only the first.
  void ShowMessage(const std::string& text) override { held.push_back(text); }
  platform::Answer Ask(const std::string& text, bool withCancel) override {
    return outer_.Ask(text, withCancel);
  }
  std::optional<std::string> OpenFileName(const platform::FileDialogSpec& d) override {
    return outer_.OpenFileName(d);
  }
  std::optional<std::string> SaveFileName(const platform::FileDialogSpec& d) override {
    return outer_.SaveFileName(d);
  }
  std::optional<std::string> ChooseDirectory(const std::string& title,
                                             const std::string& start) override {
    return outer_.ChooseDirectory(title, start);
  }
  void Beep() override { outer_.Beep(); }

  std::vector<std::string> held;

 private:
  platform::UserPrompts& outer_;
};

}  // namespace

// Opens the record's store read-only and looks for the problem's DSDir and each listed name below
// it. Returns 1 when all are there, 0 when the store's file is not found, 3 when the problem is
// not, 2 at the first missing name, and kStoreUnusable when the store recorded a LastFault or
// showed any message while they were held.
int CheckLSQProblemSeries(const LsqSetupRecord& record) {
  const LsqSetupRecord r = record;
  std::string missing;  // what the check itself says
  int result = 1;
  std::string fault;
  {
    // Scoped so that the held prompts and the store end at the closing brace, before anything is
    // shown through the restored prompts below.
    HeldMessages quiet;
    SeriesStore store;
    store.SeriesUnitInit();
    store.MessagesOn = false;  // this check says what is missing itself
    store.AttachDSFReadOnly(r.DsfName);
    if (store.FailureFlag) {
      missing = r.DsfName + ".DSF not found in the current directory";
      result = 0;
    } else {
      // Paths start at the root with "." and join components with ".", so problem P and name B
      // give ".P.B".
      std::string problem = "." + r.ProblemName;
      store.SetCurrentDSDir(problem);
      if (store.FailureFlag) {
        missing = r.ProblemName + " not found in " + r.DsfName;
        result = 3;
      } else {
        // Each count is a last index, so count + 1 names are taken and a count of -1 adds none.
        // The order is betas, independents, dependents, and the first missing one ends the search.
        std::vector<std::string> names(r.BetaNames.begin(), r.BetaNames.begin() + (r.BetaCount + 1));
        names.insert(names.end(), r.IndepNames.begin(), r.IndepNames.begin() + (r.IndepCount + 1));
        names.insert(names.end(), r.DepNames.begin(), r.DepNames.begin() + (r.DepCount + 1));
        for (const std::string& name : names) {
          store.SetCurrentDSDir(problem + "." + name);
          if (store.FailureFlag) {
            missing = name + " not found in " + r.ProblemName;
            result = 2;
            break;
          }
        }
      }
      store.CloseDSF();
    }
    // A store that refused to be read (damage it met, a system error, an
    // old layout) is not one whose names are missing.
    fault = !store.LastFault.empty() ? store.LastFault : quiet.held.empty() ? "" : quiet.held.front();
  }
  auto& prompts = platform::Prompts();
  // fault holds the store's LastFault if set, else the first held message. Either one outranks a
  // missing name: the report then names the store's file and returns kStoreUnusable, and missing
  // is not shown.
  if (!fault.empty()) {
    std::string where = platform::ResolvePath(r.DsfName + ".DSF");
    char dir[4096];
    // A relative or empty result is joined to the working directory, or to "." when getcwd fails,
    // so the message names an absolute path where it can.
    if (where.empty() || where[0] != '/') where = platform::JoinPath(::getcwd(dir, sizeof dir) ? dir : ".", where);
    // The path is put in front only when the text does not already contain it.
    prompts.ShowMessage(fault.find(where) == std::string::npos ? where + ": " + fault : fault);
    return kStoreUnusable;
  }
  if (!missing.empty()) prompts.ShowMessage(missing);
  return result;
}

// r is a CheckLSQProblemSeries result; Setup is offered only when the store (0) or the problem (3)
// is missing. The other buttons depend only on whether the worksheet is open, and Close Window is
// always enabled.
LsqButtons EnableLSQButtons(int r, bool worksheetOpen) {
  LsqButtons b;
  b.SetupBt = r == 0 || r == 3;
  b.OpenBt = !worksheetOpen;
  b.ShowWkBt = worksheetOpen;
  b.CopyBt = !worksheetOpen;
  b.CloseWksBt = worksheetOpen;
  b.RunBt = !worksheetOpen;
  b.CloseWinBt = true;
  return b;
}

// ---- The dialog's state and commands ----

LsqControl::LsqControl(SeriesStore& store, Worksheet& sheet) : store_(store), sheet_(sheet) {
  // The hook captures this, so the destructor clears it; a close of the worksheet resets
  // WorksheetOpen and the buttons here.
  sheet_.OnClose = [this] { WorksheetClosed(); };
  LsqDefsInit();
}

LsqControl::~LsqControl() { sheet_.OnClose = nullptr; }

void LsqControl::LsqDefsInit() {
  Current = LsqSetupRecord();
  WorksheetOpen = false;
}

// The attached path must equal the record's DsfName exactly, so a store attached under another
// file name does not count.
bool LsqControl::Attached() const {
  // The worksheet's own close detaches the store: ask the store.
  return store_.IsAttached() && store_.AttachedDSFPath == Current.DsfName;
}

void LsqControl::SetButtons(int r, bool worksheetOpen) {
  Buttons = EnableLSQButtons(r, worksheetOpen);
  windows_->ButtonsChanged();
}

// Scans into Scan, not Current: Current, ProblemState and the buttons change only after the check
// passes and, for a missing store or problem, the user confirms. A NoCode or SetupError scan
// leaves BetaCount at -1, so it shows its own message and the one below.
void LsqControl::Button5Click(const LsqSourceTexts& texts) {
  auto& prompts = platform::Prompts();
  if (ScanLsqSetup(texts, Scan) == ScanResult::BadName) return;
  if (Scan.BetaCount == -1) {
    prompts.ShowMessage("No LSQ source code found.");
    return;
  }
  int r = CheckLSQProblemSeries(Scan);
  if (r == kStoreUnusable) return;
  if (r == 2) {
    prompts.ShowMessage("Source code does not agree with database--reconcile.");
    prompts.ShowMessage("LSQ problem in database is missing some variables that are in source.");
    prompts.ShowMessage("One way to reconcile is to change to new problem name.");
    return;
  }
  // Store or problem missing: Setup will create them, so the source is confirmed as final first.
  if ((r == 0 || r == 3) &&
      !prompts.Confirm("LSQ source code in final form for " + Scan.ProblemName + " now?"))
    return;
  Current = Scan;
  ProblemState = uint8_t(r);
  SetButtons(r, false);
  windows_->ShowDialog(Current.ProblemName + " in " + Current.DsfName + ".DSF");
}

void LsqControl::FormActivate() { SetButtons(ProblemState, WorksheetOpen); }

bool LsqControl::AttachStore() {
  if (Attached()) return true;
  store_.AttachDSF(Current.DsfName);
  if (!store_.FailureFlag) return true;
  store_.ShowMessageStr(kStoreNotAccessible);
  return false;
}

// FailureFlag is read between the save and the free so the result speaks for the save; the slot is
// freed either way.
bool LsqControl::CreateEmptySeries(const std::string& name) {
  store_.OpenSeriesInSlot(slot_, name, "");
  store_.SaveSeries(slot_, name);
  bool ok = !store_.FailureFlag;
  store_.FreeSeries(slot_);
  return ok;
}

// Makes the DSDir below the problem, then an empty series for each name in it, stopping at the
// first failure with its own message.
bool LsqControl::MakeDirAndSeries(const std::string& dir, std::initializer_list<const char*> series) {
  std::string path = "." + Current.ProblemName + "." + dir;
  store_.MakeDSDir(path);
  if (store_.FailureFlag) {
    store_.ShowMessageStr("Unable to create " + path);
    return false;
  }
  for (const char* s : series) {
    std::string name = path + "." + s;
    if (!CreateEmptySeries(name)) {
      store_.ShowMessageStr("Unable to create " + name);
      return false;
    }
  }
  return true;
}

// Attaches to the record's store, creating the file when the attach fails, then makes the
// problem's DSDir, its Controls series and a DSDir with empty series for each beta, each
// dependent, the run time when enabled and each independent. The first failure stops the setup,
// and what was made before it stays.
void LsqControl::SetupBtClick() {
  const LsqSetupRecord& r = Current;
  if (!Attached()) {
    // A store that is not there yet is made: no message for its absence.
    bool messages = store_.MessagesOn;
    store_.MessagesOn = false;
    store_.AttachDSF(r.DsfName);
    // The previous setting is restored whatever the attach did.
    store_.MessagesOn = messages;
    if (store_.FailureFlag) {
      store_.CreateDSF(r.DsfName);
      if (store_.FailureFlag) {
        store_.ShowMessageStr(kStoreNotAccessible);
        windows_->CloseDialog();
        return;
      }
    }
  }
  std::string problem = "." + r.ProblemName;
  store_.MakeDSDir(problem);
  if (store_.FailureFlag) {
    store_.ShowMessageStr("Unable to create " + r.ProblemName);
    return;
  }
  store_.SetCurrentDSDir(problem);
  store_.OpenSeriesInSlot(slot_, "Controls", "");
  // Indices 0 through 20 are written: 0.0 at 1 to 5 and 1.0 elsewhere, so index 0 gets 1.0, index
  // 3 gets 0.0 and index 6 gets 1.0.
  for (int i = 0; i <= 20; ++i) store_.PutVal(slot_, int16_t(i), i >= 1 && i <= 5 ? 0.0 : 1.0);
  store_.SaveSeries(slot_, problem + ".Controls");
  bool ok = !store_.FailureFlag;
  store_.FreeSeries(slot_);
  if (!ok) {
    store_.ShowMessageStr("Unable to create " + problem + ".Controls");
    return;
  }
  for (int k = 0; k <= r.BetaCount; ++k)
    if (!MakeDirAndSeries(r.BetaNames[size_t(k)], {"Start", "Value", "RangeLo", "RangeUp", "Delta"}))
      return;
  for (int k = 0; k <= r.DepCount; ++k)
    if (!MakeDirAndSeries(r.DepNames[size_t(k)], {"Value", "Weight"})) return;
  if (r.RunEnabled && !MakeDirAndSeries("Time", {"Value"})) return;
  for (int k = 0; k <= r.IndepCount; ++k)
    if (!MakeDirAndSeries(r.IndepNames[size_t(k)], {"Value"})) return;
  store_.ShowMessageStr("Finished");
  // 1 is what CheckLSQProblemSeries returns for a complete problem, so Setup is switched off.
  ProblemState = 1;
  SetButtons(1, WorksheetOpen);
}

// Loads every series of the problem's DSDir (the ".&" path) into the columns from the first one,
// then makes the problem the current DSDir and refreshes labels and headers.
void LsqControl::OpenBtClick() {
  if (!AttachStore()) return;
  WorksheetOpen = true;
  SetButtons(1, true);
  std::string problem = "." + Current.ProblemName;
  sheet_.Label4 = "Current DSDir path in file " + Current.DsfName;
  sheet_.DSDirLbl.clear();
  store_.LoadSeriesToColumns(sheet_.State(), 0, problem + ".&");
  store_.SetCurrentDSDir(problem);
  sheet_.SetFileLabels();
  sheet_.RefreshColumnHeaders();
  windows_->ShowWorksheet();
}

void LsqControl::ShowWkBtClick() {
  if (WorksheetOpen) windows_->BringUpWorksheet();
}

void LsqControl::CloseWksBtClick() {
  // A refused edit keeps the worksheet open with its text, unsaved.
  if (!windows_->CommitWorksheetCell()) return;
  // Writes the problem's series back to the store before the worksheet closes.
  store_.ReplaceSeriesInDSF("." + Current.ProblemName + ".&");
  windows_->CloseWorksheet();
}

// An absent source is skipped without a message and FailureFlag is cleared, so the next copy and
// the caller see no failure.
void LsqControl::CopySeriesIfPresent(const std::string& from, const std::string& to) {
  bool messages = store_.MessagesOn;
  store_.MessagesOn = false;
  store_.OpenSeries(slot_, from);
  store_.MessagesOn = messages;
  if (store_.FailureFlag) {
    store_.FailureFlag = false;
    return;
  }
  store_.SaveSeries(slot_, to);
  store_.FreeSeries(slot_);
}

// Unlike CopySeriesIfPresent, an absent source is named in a message and FailureFlag is left set;
// the copies after it still run.
void LsqControl::CopySeriesByName(const std::string& from, const std::string& to) {
  bool messages = store_.MessagesOn;
  store_.MessagesOn = false;
  store_.OpenSeries(slot_, from);
  store_.MessagesOn = messages;
  if (store_.FailureFlag) {
    store_.ShowMessageStr("Cannot find " + from);
    return;
  }
  store_.SaveSeries(slot_, to);
  store_.FreeSeries(slot_);
}

// Lists the root's entries for the user to pick a source problem, then copies its series into the
// current problem under the same names: beta parts and dependent weights only when present;
// dependent values, the run time and independent values with a message when absent.
void LsqControl::CopyBtClick() {
  if (!AttachStore()) return;
  sheet_.State().Log.Reset();  // only the root's entries to choose from
  store_.ListDSFNames(sheet_.State(), ".*");
  std::optional<std::string> line = windows_->SelectLogLine("Mark source problem name then click SELECT");
  if (!line) return;
  platform::Hourglass hourglass;
  const LsqSetupRecord& r = Current;
  // The first six characters of the chosen line are skipped and up to 80 after them taken as the
  // source problem's name; a line of six characters or fewer gives the path "..".
  std::string s = "." + (line->size() > 6 ? line->substr(6, 80) : std::string()) + ".";
  std::string t = "." + r.ProblemName + ".";
  for (int k = 0; k <= r.BetaCount; ++k) {
    const std::string& b = r.BetaNames[size_t(k)];
    for (const char* part : {".Value", ".RangeLo", ".RangeUp", ".Start", ".Delta"})
      CopySeriesIfPresent(s + b + part, t + b + part);
  }
  for (int k = 0; k <= r.DepCount; ++k) {
    const std::string& d = r.DepNames[size_t(k)];
    CopySeriesByName(s + d + ".Value", t + d + ".Value");
    CopySeriesIfPresent(s + d + ".Weight", t + d + ".Weight");
  }
  if (r.RunEnabled) CopySeriesByName(s + "Time.Value", t + "Time.Value");
  for (int k = 0; k <= r.IndepCount; ++k) {
    const std::string& i = r.IndepNames[size_t(k)];
    CopySeriesByName(s + i + ".Value", t + i + ".Value");
  }
  store_.ShowMessageStr("Finished");
}

void LsqControl::RunBtClick() {
  if (!windows_->RunOptions()) return;
  store_.ShowMessageStr("Ready for LSQ run");
  windows_->CloseDialog();
}

void LsqControl::CloseWinBtClick() { windows_->CloseDialog(); }

// An open worksheet is asked to close, and its own close detaches the store; otherwise a store
// attached to this problem's file is closed here.
void LsqControl::FormClose() {
  if (WorksheetOpen) {
    windows_->BringUpWorksheet();
    // Its close clears the flag; when it stays open, so does the flag.
    if (windows_->CloseWorksheet()) WorksheetOpen = false;
  } else if (Attached()) {
    store_.CloseDSF();
  }
}

void LsqControl::WorksheetClosed() {
  WorksheetOpen = false;
  SetButtons(1, false);
}

}  // namespace krv::series
