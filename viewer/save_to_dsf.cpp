// Saving the displayed trajectories as data series.
#include "viewer/save_to_dsf.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "platform/hourglass.h"
#include "platform/text.h"
#include "platform/user_prompts.h"
#include "series/dsf_format.h"
#include "viewer/PlotU.h"
#include "viewer/file_dialogs.h"

namespace krv::view {

// Sorts ascending and drops repeats, for example {5,2,5,3} gives {2,3,5}. An empty list gives an
// empty result.
std::vector<int> MergeSortVarList(const std::vector<int16_t>& displayList) {
  std::vector<int> v(displayList.begin(), displayList.end());
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Splits on '.' and '_' and upper-cases each part. Empty parts from neighbouring or edge
// separators are dropped, so "a_b..c" gives {A,B,C} and "._" gives nothing.
std::vector<std::string> SeriesComponents(const std::string& name) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : name) {
    if (c == '.' || c == '_') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += platform::UpperAscii(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

int BatchSize(const TimeRange& range) {
  // The number of plotted points. A density below 1 counts as 1, and the 64-bit sum keeps hi-lo+1
  // from overflowing.
  int64_t b = (int64_t(range.hi) - range.lo + 1) / std::max(range.density, 1) + 1;
  int64_t blocks = (b + series::kBlockCells - 1) / series::kBlockCells;
  // Variables per batch fall as the blocks per series rise. For example, points filling 4 blocks
  // give 4096, and the result is never below 1.
  return int(std::max<int64_t>(1, 16384 / blocks));
}

static bool EndsWithDSF(const std::string& path) {
  // The suffix is compared case-insensitively, so ".dsf" also matches.
  return path.size() >= 4 && platform::UpperAscii(path.substr(path.size() - 4)) == ".DSF";
}

static std::string Stem(const std::string& path) {
  return EndsWithDSF(path) ? path.substr(0, path.size() - 4) : path;
}

DSFSave::DSFSave(const ViewerState& viewer, series::SeriesStore& store, bool actual)
    : viewer_(viewer), store_(store), actual_(actual) {
  // The store's own reports stay off from the first save on.
  store_.MessagesOn = false;
}

// Abandon and DropChanges run first, so anything Finish has not committed is discarded. The
// IsAttached checks skip a close that Finish already did.
DSFSave::~DSFSave() {
  // Every way out closes the file; a save not finished leaves nothing.
  old_.Abandon();
  if (old_.IsAttached()) old_.CloseDSFOld();
  store_.DropChanges();
  if (store_.IsAttached()) store_.CloseDSF();
}

// The user picks the file, which is opened, or created after confirmation. A root name is then
// asked for until it is new or an overwrite is confirmed; declining the overwrite asks again. Only
// after that are the series written and committed.
void DSFSave::Run(std::string& rootName, const AskRootName& askName) {
  platform::FileDialogSpec DSFOpenDialog = ViewerFileDialog("DSF file for the save", "DSF Database|*.DSF", "DSF");
  std::optional<std::string> chosen = platform::Prompts().OpenFileName(DSFOpenDialog);
  if (!chosen) return;
  // The path as chosen, whole: a cut one would name another file.
  const std::string& path = *chosen;
  bool missing = false;
  if (!Open(path, missing)) {
    if (!missing) return;
    if (!platform::Prompts().Confirm("Create " + path + "?")) return;
    if (!Create(path)) return;
  }
  platform::Hourglass hourglass;
  // rootName is both input and output, so the next save offers the last name used.
  if (rootName.empty()) rootName = viewer_.RootName();
  auto acceptable = [this](std::string& name) { return NameAcceptable(name); };
  for (;;) {
    std::string name = rootName;
    if (!askName(name, acceptable)) return;
    rootName = name;
    RootResult root = MakeRoot(rootName);
    if (root == RootResult::Failed) {
      platform::Prompts().ShowMessage("DSDir ERROR");
      return;
    }
    if (root == RootResult::Made || platform::Prompts().ConfirmWarningAt("Overwrite existing data?", 300, 200)) break;
  }
  WriteSeries();
  std::string failed = Finish();
  if (!failed.empty()) platform::Prompts().ShowMessage(failed);
}

// missing is set only when the path does not exist at all. The earlier layout is probed before the
// extension check. The current layout is attached by its stem, so it needs the .DSF ending.
bool DSFSave::Open(const std::string& path, bool& missing) {
  missing = false;
  file_ = path;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    missing = true;
    return false;
  }
  if (series::ProbeDSFLayout(path) == series::DSFLayout::kEarlier) {
    if (old_.AttachDSFOld(path)) return true;
    platform::Prompts().ShowMessage(old_.Error());
    return false;
  }
  if (!EndsWithDSF(path)) {
    platform::Prompts().ShowMessage("Cannot attach " + path + ": a DSF file's name ends in .DSF");
    return false;
  }
  store_.AttachDSF(Stem(path));
  if (!store_.FailureFlag) return true;
  platform::Prompts().ShowMessage("Cannot attach " + path);
  return false;
}

bool DSFSave::Create(const std::string& path) {
  std::string stem = Stem(path);
  file_ = stem + ".DSF";
  // The header names the file as chosen, extension included.
  size_t cut = file_.find_last_of('/');
  // For example, "/d/run" gives file_ "/d/run.DSF" and name "/run.DSF". A bare "run.dsf" gives
  // file_ "run.DSF" and also name "/run.DSF".
  std::string name = cut == std::string::npos ? "/" + file_ : file_.substr(cut);
  store_.CreateDSF(stem, name);
  if (store_.FailureFlag) {
    platform::Prompts().ShowMessage("Cannot create " + file_);
    return false;
  }
  return true;
}

bool DSFSave::NameAcceptable(std::string& name) const {
  // The name is trimmed in place, so the dialog shows the trimmed form. The length limit depends
  // on the layout.
  series::SeriesStore::TrimToFirstWord(name);
  size_t limit = IsOldLayout() ? kOldNameMax : series::kEntryNameMax;
  return !name.empty() && name.size() <= limit && name.find_first_of(".*? &") == std::string::npos;
}

DSFSave::RootResult DSFSave::MakeRoot(const std::string& name) {
  root_ = "." + name;
  rootNew_ = false;
  RootResult result = RootResult::Failed;
  if (IsOldLayout()) {
    switch (old_.LookDSDir(root_)) {
      case OldDSFStore::DirResult::Made: result = RootResult::Made; break;
      case OldDSFStore::DirResult::Existed: result = RootResult::Existed; break;
      case OldDSFStore::DirResult::Failed: break;
    }
  } else {
    bool failure;
    series::DSDirEntry e;
    store_.FindDSFEntry(root_, failure, e);
    // An unused entry means the root is still to be made, and WriteSeries makes it through
    // rootNew_. An existing DSDir means overwrite. A used entry that is not a DSDir, or a failed
    // lookup, means Failed.
    if (!failure) result = !e.Used() ? RootResult::Made : e.IsDSDir() ? RootResult::Existed : RootResult::Failed;
  }
  rootNew_ = result == RootResult::Made;
  return result;
}

bool DSFSave::MakeDir(const std::string& path) {
  if (IsOldLayout()) return old_.MakeDSDirOld(path) != OldDSFStore::DirResult::Failed;
  store_.MakeDSDir(path, false);
  return !store_.FailureFlag;
}

bool DSFSave::SaveSlot(SeriesBuffer& slot, const std::string& path) {
  bool ok;
  if (IsOldLayout()) {
    ok = old_.SaveSeriesOld(slot, path, comment_, store_.GetDateStamp());
  } else {
    store_.SaveSeries(slot, path);
    ok = !store_.FailureFlag;
  }
  // Written paths are recorded so that they can be reported as not saved if a later batch or the
  // commit fails.
  if (ok) written_.push_back(path);
  return ok;
}

int16_t DSFSave::IndexOf(const std::vector<int32_t>& at, size_t k) const {
  // In actual mode the index is the step number itself. Otherwise it is the position within the
  // plotted steps.
  return int16_t(actual_ ? at[k] : int32_t(k));
}

// SaveTimeSeriesActual and SaveTimeSeriesTransf in one: actual_ chooses
// the indices.
void DSFSave::SaveTimeSeries(const std::vector<int32_t>& at, bool held) {
  SeriesBuffer slot;
  store_.NewSeries(slot, false, comment_);
  const std::vector<double>& t = viewer_.TimeTable();
  // The time value is looked up by step number in both modes.
  for (size_t k = 0; k < at.size(); ++k) store_.PutVal(slot, IndexOf(at, k), t[size_t(at[k])]);
  if (!held || !SaveSlot(slot, root_ + "._T")) Lost(root_ + "._T");
  store_.FreeSeries(slot);
}

// SaveVarBatchActual and SaveVarBatchTransf in one: actual_ chooses the
// indices.
bool DSFSave::SaveVarBatch(const std::vector<Var>& vars, size_t first, size_t last,
                           const TimeRange& steps, const std::vector<int32_t>& at) {
  std::vector<int> batch;
  // values is sized before the pointers into it are taken, so they stay valid while ReadPlotPoints
  // fills them in batch order.
  std::vector<std::vector<float>> values(last - first);
  std::vector<std::vector<float>*> into;
  for (size_t i = first; i < last; ++i) {
    batch.push_back(vars[i].v);
    into.push_back(&values[i - first]);
  }
  if (!ReadPlotPoints(viewer_.File(), viewer_.Layout(), steps, batch, into)) return false;
  for (size_t i = first; i < last; ++i) {
    SeriesBuffer s;
    store_.NewSeries(s, false, comment_);
    const std::vector<float>& val = values[i - first];
    for (size_t k = 0; k < at.size(); ++k) store_.PutVal(s, IndexOf(at, k), double(val[k]));
    if (!SaveSlot(s, vars[i].path)) Lost(vars[i].path);
    store_.FreeSeries(s);
  }
  return true;
}

void DSFSave::WriteSeries() {
  // The comment is cut to 58 characters.
  comment_ = ("From problem label " + viewer_.Label()).substr(0, 58);
  // Changes are held, so nothing lands in the file until Finish commits.
  bool held = IsOldLayout() ? old_.Hold() : store_.HoldChanges();
  if (IsOldLayout() && !held) closeError_ = old_.Error();
  if (held && rootNew_) MakeDir(root_);  // a failure shows in every series below it
  TimeRange steps = viewer_.Range();
  if (actual_) {
    steps.density = 1;
    // Actual mode takes every step, and Update recomputes the range for density 1.
    steps.Update();
  }
  std::vector<int32_t> at = PlotSteps(steps);
  SaveTimeSeries(at, held);

  // The paths, checked before anything is written: a path is never cut,
  // so two variables can never land on one series.
  std::vector<Var> vars;
  // Paths are compared upper-cased, and the time series path is reserved first, so a variable
  // clashing with it is lost.
  std::set<std::string> taken{platform::UpperAscii(root_ + "._T")};
  size_t limit = IsOldLayout() ? kOldNameMax : series::kEntryNameMax;
  for (int v : MergeSortVarList(viewer_.DisplayList())) {
    Var x{v, SeriesComponents(viewer_.Entries()[size_t(v)].name), root_};
    // The components plus the root must not exceed the maximum depth.
    bool fits = !x.comps.empty() && int(x.comps.size()) + 1 <= series::kMaxDepth;
    for (const std::string& c : x.comps) {
      x.path += "." + c;
      fits = fits && c.size() <= limit && c.find_first_of("&*? ") == std::string::npos;
    }
    fits = fits && x.path.size() <= series::kShortMax;
    if (!fits || !taken.insert(platform::UpperAscii(x.path)).second) {
      Lost(x.path);
      continue;
    }
    vars.push_back(std::move(x));
  }

  // The DSDirs, each made once: only from the first component that
  // differs from the previous variable's on.
  std::vector<std::string> prev;
  for (const Var& x : vars) {
    std::string p = root_;
    bool differ = false;
    for (size_t i = 0; i + 1 < x.comps.size(); ++i) {
      p += "." + x.comps[i];
      // For example, after prev {A,B,X}, the variable {A,C,Y} skips A and makes root.A.C. Only
      // prev's directory components are compared.
      if (!differ && i + 1 < prev.size() && prev[i] == x.comps[i]) continue;
      differ = true;
      if (held) MakeDir(p);  // a failure shows in the series below it
    }
    prev = x.comps;
  }

  // The series in batches, reading the trajectory once per batch.
  size_t per = size_t(BatchSize(steps));
  for (size_t first = 0; first < vars.size(); first += per) {
    size_t last = std::min(vars.size(), first + per);
    // If a batch fails, all held changes are dropped, its written paths move to the not-saved
    // list, this and every later variable is lost, and writing stops.
    if (!held || !SaveVarBatch(vars, first, last, steps, at)) {
      // A trajectory that cannot be read saves none of the root: what
      // was written of it goes too.
      if (held) {
        held = false;
        if (IsOldLayout())
          old_.Abandon();
        else
          store_.DropChanges();
        notSaved_.insert(notSaved_.begin(), written_.begin(), written_.end());
        written_.clear();
      }
      for (size_t i = first; i < vars.size(); ++i) Lost(vars[i].path);
      break;
    }
  }

  if (!held) return;
  // The old layout sets the X series even with no variables. The current layout sets it only when
  // some were kept.
  if (IsOldLayout())
    old_.SetXSeriesOld(store_, root_ + "._T", root_ + ".X.&");
  else if (!vars.empty())
    store_.SetXSeries(root_ + "._T", root_ + ".X.&");
}

std::string DSFSave::Finish() {
  bool committed = true;
  if (old_.IsAttached()) {
    committed = old_.CloseDSFOld();
    if (!committed && closeError_.empty()) closeError_ = old_.Error();
  }
  if (store_.IsAttached()) {
    // CommitChanges is evaluated first, so it runs even when the old file failed to close.
    committed = store_.CommitChanges() && committed;  // the store tells its own reason
    store_.CloseDSF();
  }
  if (!committed) {
    // Nothing of the save is in the file.
    notSaved_.insert(notSaved_.begin(), written_.begin(), written_.end());
    written_.clear();
  }
  if (notSaved_.empty()) return closeError_;
  // For example, five lost series give "5 series not saved in F: a b c ...". Any close error comes
  // first, on its own line.
  std::string text = platform::IntToString((long long)notSaved_.size()) + " series not saved in " +
                     file_ + ":";
  for (size_t i = 0; i < notSaved_.size() && i < 3; ++i) text += " " + notSaved_[i];
  if (notSaved_.size() > 3) text += " ...";
  return closeError_.empty() ? text : closeError_ + "\n" + text;
}

}  // namespace krv::view
