// The modeller's guide walked as written: its walk-through of TANKS, step by
// step, with the installed programs on a real display, by real clicks and
// keys. Each step's windows, buttons, menu commands, keys, typed texts and
// shown texts are taken from the guide itself (guide/KRVdoc.html, marked in
// its HTML) in the guide's order, so a guide that tells a step otherwise
// than the programs do, or programs that no longer do what the guide says,
// fail here.
//
// The same walk makes the guide's pictures: with KRV_GUIDE_PICTURES set to a
// directory (make guide-pictures: guide/pictures), each picture the guide
// shows is taken there from the window of that moment.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "guide/forms/DGW1.h"
#include "guide/forms/edit_source_form.h"
#include "guide/step_status.h"
#include "guide/tests/guide_document.h"
#include "platform/byte_io.h"
#include "platform/file_query.h"
#include "problem_editor/forms/TForm1.h"
#include "problem_editor/name_mask.h"
#include "sequencer/prb_format.h"
#include "testing/form_places.h"
#include "testing/path_without.h"
#include "testing/print_dialog.h"
#include "testing/temp_dir.h"
#include "testing/x_clipboard.h"
#include "testing/x_session.h"
#include "viewer/forms/Plotvane1.h"
#include "viewer/forms/XSelect.h"

namespace fs = std::filesystem;
using namespace krv::testing;
using krv::guide::testing::GuideDocument;
using krv::guide::testing::StepWalk;

namespace {

constexpr auto kRunTimeout = std::chrono::seconds(120);
const std::string kGuide = std::string(KRV_SOURCE_DIR) + "/guide/KRVdoc.html";

std::string Pgm() { return (fs::path(KRV_BIN_DIR).parent_path() / "Kravenor" / "PGM").string(); }

// Where the pictures go; "" when none are taken.
std::string PictureDir() {
  const char* dir = std::getenv("KRV_GUIDE_PICTURES");
  return dir && *dir ? std::string(dir) : std::string();
}

// A key as the guide names it, in xdotool's name.
std::string KeyName(const std::string& guideKey) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"Enter", "Return"}, {"Esc", "Escape"}, {"Page Up", "Page_Up"}, {"Page Down", "Page_Down"}};
  for (const auto& [guide, x] : kNames)
    if (guideKey == guide) return x;
  return guideKey;
}

// The number of a variable in a map (its line after the label), from its name.
int VariableNumber(const std::string& vnm, const std::string& name) {
  std::istringstream lines(vnm);
  std::string line;
  std::getline(lines, line);
  for (int k = 0; std::getline(lines, line); ++k) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 9 && line.substr(9) == name) return k;
  }
  return -1;
}

// The number of variables of a map: its lines up to the one with '#' in column 6.
int VariableCount(const std::string& vnm) {
  std::istringstream lines(vnm);
  std::string line;
  std::getline(lines, line);
  int k = 0;
  while (std::getline(lines, line) && !(line.size() > 5 && line[5] == '#')) ++k;
  return k;
}

// The variables, in number order, whose names the selection dialog's mask
// takes (the mask as the name-mask library reads it).
std::vector<int> Listed(const std::string& vnm, const std::string& mask) {
  krv::pe::NameMask parsed;
  EXPECT_TRUE(krv::pe::SetNameMask(mask, parsed, false)) << mask;
  std::vector<int> out;
  const int count = VariableCount(vnm);
  std::istringstream lines(vnm);
  std::string line;
  std::getline(lines, line);
  for (int k = 0; k < count && std::getline(lines, line); ++k) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (krv::pe::MatchVarName(parsed, line.substr(12))) out.push_back(k);  // the name after "_X."
  }
  return out;
}

// The title of the plot of variable v: its code (number and kind), a blank, its name.
std::string PlotTitle(const std::string& vnm, int v) {
  std::istringstream lines(vnm);
  std::string line;
  for (int k = 0; k <= v + 1; ++k) std::getline(lines, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.substr(0, 7) + " " + line.substr(9);
}

// The model's state with NT tanks: the shipped source with another size.
std::string WithTanks(std::string source, int nt) {
  const std::string d = "{%D NT=4}";
  source.replace(source.find(d), d.size(), "{%D NT=" + std::to_string(nt) + "}");
  return source;
}

// TANKS from the installed layout in a work directory of its own, walked
// through the guide's steps with every program of the installation on a
// display of its own, with no terminal program on the PATH.
class GuideWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Pgm() + "/Helmsman")) GTEST_SKIP() << "no installed layout";
    env_["PATH"] = tools_.path();
    // The work directory as setup makes it: WKD01 of an installation.
    work_ = x_.Home() + "/Kravenor/WKD01";
    fs::create_directories(work_);
    fs::copy_file(Pgm() + "/../WKD01/TANKS.QTL", work_ + "/TANKS.QTL");
    shipped_ = Read("TANKS.QTL");
  }

  std::string Read(const std::string& name) const {
    std::string bytes;
    krv::platform::ReadFileBytes(work_ + "/" + name, bytes);
    return bytes;
  }
  bool Has(const std::string& name) const { return fs::exists(work_ + "/" + name); }

  // The picture the guide shows next, of window `w`.
  void Picture(StepWalk& step, Window w) {
    const std::string name = step.Next("picture");
    if (!PictureDir().empty()) x_.SaveWindowPicture(w, PictureDir() + "/" + name);
  }

  // The window the guide names next, once it is there.
  Window NextWindow(StepWalk& step) { return x_.WaitForWindow(step.Next("win")); }

  // Clicks the button the guide names next, found in `form` by its caption.
  void ClickButton(StepWalk& step, Window w, QWidget& form) {
    x_.Activate(w);
    x_.Click(w, CenterOfButton(form, QString::fromStdString(step.Next("btn"))));
  }

  // The menu command the guide names next (its menu, then the command).
  void RunMenu(StepWalk& step, Window w, QWidget& form) {
    const std::string menu = step.Next("menu");
    const std::string item = step.Next("item");
    std::istringstream keys(MenuKeys(form, QString::fromStdString(menu), QString::fromStdString(item)));
    for (std::string k; keys >> k;) x_.Key(w, k);
  }

  void PressKey(StepWalk& step, Window w) { x_.Key(w, KeyName(step.Next("key"))); }

  // Waits until the window's text holds what the guide says it shows next.
  void ExpectShows(StepWalk& step, Window w) { WaitShows(w, step.Next("says")); }
  void WaitShows(Window w, const std::string& says) {
    std::string text;
    EXPECT_TRUE(WaitUntil(
        [&] {
          text = CopyWindowText(x_, w);
          return text.find(says) != std::string::npos;
        },
        kRunTimeout, "\"" + says + "\" in " + x_.Title(w)))
        << x_.Title(w) << " shows:\n" << text;
  }

  // The status line of Helmsman's window says what the guide says it does:
  // the status refresh's own texts, from the problem's files as they are.
  void ExpectStatus(StepWalk& step, std::string krv::guide::StepStatus::*line) {
    const std::string says = step.Next("says");
    EXPECT_TRUE(WaitUntil(
        [&] {
          ScopedCwd here(work_);
          krv::guide::StepStatus status;
          krv::guide::RefreshStatus("TANKS", status);
          return status.*line == says;
        },
        kWindowTimeout, "the status \"" + says + "\""));
  }

  // Clicks Helmsman's button the guide names next once it shows on.
  void ClickWhenOn(StepWalk& step, Window main) {
    const std::string caption = step.Next("btn");
    WaitForOn(main, caption);
    x_.Click(main, CenterOfButton(form_, QString::fromStdString(caption)));
  }

  // Waits until Helmsman's button `caption` shows on: a step's button stays
  // off until the step before has written its files. Its look off was taken
  // while it was; its look on, once seen, must come again.
  void WaitForOn(Window main, const std::string& caption) {
    const Rect place = PlaceOfButton(form_, QString::fromStdString(caption));
    x_.Activate(main);  // the window refreshes its status as it comes to the front
    auto on = onLook_.find(caption);
    std::string now;
    ASSERT_TRUE(WaitUntil(
        [&] {
          now = x_.Pixels(main, place);
          return on != onLook_.end() ? now == on->second : now != offLook_.at(caption);
        },
        kRunTimeout, caption + " on"));
    onLook_[caption] = now;
  }
  void NoteOff(Window main, const std::string& caption) {
    offLook_[caption] = x_.Pixels(main, PlaceOfButton(form_, QString::fromStdString(caption)));
  }

  // The window whose title starts with `prefix`, once there is one.
  Window WindowStarting(const std::string& prefix) {
    Window found;
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (Window w : x_.Windows())
            if (x_.Title(w).rfind(prefix, 0) == 0) found = w;
          return bool(found);
        },
        kWindowTimeout, "a window titled " + prefix + "..."));
    if (!found) throw std::runtime_error("no window titled " + prefix + "...");
    return found;
  }

  // Plotvane's box beside the line of the variable the guide names next,
  // among those the last selection listed (listed_): its plot window, once open.
  Window PlotVariable(StepWalk& step, Window plotvane) {
    const std::string name = step.Next("var");
    const std::string vnm = Read("TANKS.VNM");
    const int v = VariableNumber(vnm, name);
    const auto line = std::find(listed_.begin(), listed_.end(), v);
    if (line == listed_.end() || line - listed_.begin() > 15)
      throw std::runtime_error(name + " is on none of the sixteen lines Plotvane shows");
    x_.Activate(plotvane);
    x_.Click(plotvane, CenterOf(plotvane_, "SBt" + QString::number(line - listed_.begin())));
    return x_.WaitForWindow(PlotTitle(vnm, v));
  }

  // Tiles the plots and waits until the window manager has placed them.
  void Tile(StepWalk& step, Window plotvane, const std::vector<Window>& plots) {
    PressKey(step, plotvane);  // F12
    std::vector<Rect> last;
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::vector<Rect> now;
          for (Window w : plots) now.push_back(x_.Frame(w));
          const bool same = now == last && now.front().y == 75;
          last = now;
          return same;
        },
        kWindowTimeout, "the tiled plots to settle"));
  }

  // Casewright's part of the road: the problem file loaded, every variable
  // listed, the feed's X in set and the file saved, then Casewright closed.
  // The first time the guide names each window and shows two pictures.
  void SetFeed(StepWalk& step, bool firstTime) {
    const Window empty = firstTime ? NextWindow(step) : x_.WaitForWindow("Casewright for v. 6 :");
    RunMenu(step, empty, casewright_);  // File > Load
    const Window open = firstTime ? NextWindow(step) : x_.WaitForWindow("PRB file:");
    x_.Type(open, "TANKS.PRB");
    x_.Key(open, "Return");
    x_.WaitUntilGone(open);
    const Window loaded = WindowStarting("Casewright--");
    PressKey(step, loaded);  // F4
    const std::string vnm = Read("TANKS.VNM");
    const Window select = firstTime ? NextWindow(step)
                                    : x_.WaitForWindow("Variable Selection: (max " +
                                                       std::to_string(VariableCount(vnm) - 1) + ")");
    if (firstTime) Picture(step, select);
    PressKey(step, select);  // Enter
    x_.WaitUntilGone(select);
    PressKey(step, loaded);  // Home
    const std::string name = step.Next("var");
    const std::string value = step.Next("typed");
    // The first page lists from variable 0: the variable's row is its number.
    const int row = VariableNumber(vnm, name);
    ASSERT_TRUE(row >= 0 && row < 10) << name;
    x_.Click(loaded, CenterOf(casewright_, "XINedit" + QString::number(row)));
    x_.Key(loaded, "ctrl+a");
    x_.Type(loaded, value);
    PressKey(step, loaded);  // Tab
    if (firstTime) Picture(step, loaded);
    const std::string before = Read("TANKS.PRB");
    RunMenu(step, loaded, casewright_);  // File > Save as
    const Window save = firstTime ? NextWindow(step) : x_.WaitForWindow("Save as:");
    PressKey(step, save);  // Enter
    x_.WaitUntilGone(save);
    ASSERT_TRUE(WaitUntil([&] { return Read("TANKS.PRB") != before; }, kWindowTimeout, "the saved TANKS.PRB"));
    EXPECT_EQ(XIn(name), std::stod(value));
    RunMenu(step, loaded, casewright_);  // File > Quit
    x_.WaitUntilGone(loaded);
  }

  // X in of a variable of TANKS.PRB, as the solver reads it.
  double XIn(const std::string& name) {
    krv::seq::PrbProblem p;
    krv::seq::PrbReadOptions solver;
    solver.rules = krv::seq::PrbRules::Solver;
    const krv::seq::PrbReadResult r = krv::seq::ReadPrb(Read("TANKS.PRB"), p, solver);
    EXPECT_TRUE(r.ok) << r.error;
    for (const auto& v : p.variables)
      if ("_X." + v.name == name) return v.block.XIn();
    ADD_FAILURE() << name << " is not in TANKS.PRB";
    return -1;
  }

  void CloseWindow(Window w) {
    x_.Activate(w);
    x_.Key(w, "alt+F4");
    x_.WaitUntilGone(w);
  }

  std::map<std::string, std::string> offLook_, onLook_;
  std::vector<int> listed_;  // the variables Plotvane lists, from its first line
  QApplication& app_ = OffscreenApplication();  // before any form
  XSession x_{kWindowTimeout, "1024x768x24"};
  PathWithout tools_{{"x-terminal-emulator"}};
  Environment env_;
  std::string work_;
  std::string shipped_;  // TANKS.QTL as installed
  const GuideDocument guide_ = GuideDocument::Load(kGuide);
  Program helmsman_;
  // The same windows offscreen, asked where their controls are.
  TForm1 form_{Pgm() + "/"};
  TEditFrm& edit_ = *form_.findChild<TEditFrm*>();
  krv::pe::TForm1 casewright_;
  krv::view::TForm1 plotvane_;
  krv::view::TXSelect plotvaneSelect_{plotvane_.State(), &plotvane_};
};

}  // namespace

TEST_F(GuideWalk, TanksToAPlotAndAPrintedPageThenAChangedModel) {
  // The walk takes every step the guide has, in its order.
  ASSERT_EQ(guide_.StepIds(), (std::vector<std::string>{"start", "file", "preprocess", "sequence", "casewright",
                                                        "compile", "solve", "plotvane", "plot", "print", "change",
                                                        "again", "replot"}));
  Window main;
  {
    StepWalk step(guide_, "start");
    helmsman_ = StartProgram(Pgm() + "/Helmsman", {}, work_, env_);
    main = NextWindow(step);
    Picture(step, main);
    step.Done();
  }
  {
    StepWalk step(guide_, "file");
    ClickButton(step, main, form_);
    const Window open = NextWindow(step);
    x_.Type(open, work_ + "/TANKS.QTL");
    x_.Key(open, "Return");
    x_.WaitUntilGone(open);
    main = NextWindow(step);  // Guide:TANKS
    ExpectStatus(step, &krv::guide::StepStatus::prepStatus);
    EXPECT_TRUE(Has("KRVUSER.PAS") && Has("TANKS.LPR"));
    NoteOff(main, "Sequence");
    NoteOff(main, "Start Solver");
    Picture(step, main);
    step.Done();
  }
  {
    StepWalk step(guide_, "preprocess");
    ClickButton(step, main, form_);
    const Window log = NextWindow(step);
    ExpectShows(step, log);  // the count of the variables
    ExpectShows(step, log);  // ---FINISHED
    EXPECT_TRUE(Has("TANKS.GTY") && Has("TANKS.PSY") && Has("TANKS.VNM"));
    Picture(step, log);
    CloseWindow(log);
    step.Done();
  }
  {
    StepWalk step(guide_, "sequence");
    main = NextWindow(step);
    ExpectStatus(step, &krv::guide::StepStatus::seqStatus);
    ClickWhenOn(step, main);  // Sequence
    const Window log = NextWindow(step);
    ExpectShows(step, log);
    ASSERT_TRUE(WaitUntil([&] { return Has("TANKS.PRB"); }, kRunTimeout, "TANKS.PRB"));
    Picture(step, log);
    CloseWindow(log);
    step.Done();
  }
  {
    StepWalk step(guide_, "casewright");
    ClickButton(step, main, form_);
    SetFeed(step, true);
    step.Done();
  }
  {
    StepWalk step(guide_, "compile");
    main = NextWindow(step);
    ClickButton(step, main, form_);
    const Window compile = NextWindow(step);
    ExpectShows(step, compile);
    Picture(step, compile);
    CloseWindow(compile);
    step.Done();
  }
  {
    StepWalk step(guide_, "solve");
    ClickWhenOn(step, main);  // Start Solver
    const Window solver = NextWindow(step);
    ExpectShows(step, solver);
    EXPECT_TRUE(Has("TANKS.TTR"));
    Picture(step, solver);
    CloseWindow(solver);
    step.Done();
  }
  Window plotvane;
  {
    StepWalk step(guide_, "plotvane");
    ClickButton(step, main, form_);
    plotvane = NextWindow(step);
    RunMenu(step, plotvane, plotvane_);  // File > Attach TTR
    const Window open = NextWindow(step);
    x_.Type(open, "TANKS.TTR");
    x_.Key(open, "Return");
    const Window select = NextWindow(step);
    PressKey(step, select);
    x_.WaitUntilGone(select);
    listed_ = Listed(Read("TANKS.VNM"), "&");
    step.Done();
  }
  {
    StepWalk step(guide_, "plot");
    const Window first = PlotVariable(step, plotvane);
    const Window last = PlotVariable(step, plotvane);
    Tile(step, plotvane, {first, last});
    Picture(step, plotvane);
    x_.Activate(plotvane);
    PressKey(step, plotvane);  // F6: the plots hidden
    x_.WaitUntilGone(first);
    EXPECT_FALSE(x_.Shown(last));
    PressKey(step, plotvane);  // F6: shown again
    EXPECT_TRUE(WaitUntil([&] { return x_.Shown(first) && x_.Shown(last); }, kWindowTimeout, "the plots back"));
    step.Done();
  }
  {
    StepWalk step(guide_, "print");
    x_.Activate(plotvane);
    RunMenu(step, plotvane, plotvane_);  // File > Print graphs
    const Window print = NextWindow(step);
    const std::string pdf = work_ + "/TANKS.pdf";
    const std::string pages = PrintToPdf(x_, print, pdf);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), '\f'), 2);
    for (const char* v : {"_X.T[1].LEVEL", "_X.T[4].LEVEL"}) EXPECT_NE(pages.find(v), std::string::npos) << v;
    // The picture of the first page, as the printer gives it.
    const std::string name = step.Next("picture");
    if (!PictureDir().empty()) {
      Program png = StartProgram(krv::platform::FindOnPath("pdftoppm"),
                                 // The top of the page at 90 dpi, where the plot lies.
                                 {"-png", "-r", "90", "-f", "1", "-l", "1", "-x", "0", "-y", "0", "-W", "744",
                                  "-H", "250", "-singlefile", pdf,
                                  PictureDir() + "/" + fs::path(name).stem().string()},
                                 work_);
      EXPECT_EQ(png.WaitForExit(kWindowTimeout), 0);
    }
    step.Done();
  }
  {
    StepWalk step(guide_, "change");
    main = NextWindow(step);
    ClickButton(step, main, form_);  // Edit
    const Window source = NextWindow(step);
    const Window control = NextWindow(step);
    // The directive on line 5 of the source: its 4 made a 6.
    x_.Activate(source);
    x_.Key(source, "ctrl+Home Down Down Down Down End Left BackSpace");
    x_.Type(source, "6");
    x_.Activate(control);
    x_.Click(control, CenterOfButton(edit_, QString::fromStdString(step.Next("btn"))));
    x_.WaitUntilGone(control);
    EXPECT_EQ(Read("TANKS.QTL"), WithTanks(shipped_, 6));
    x_.Activate(main);
    ExpectStatus(step, &krv::guide::StepStatus::prepStatus);
    Picture(step, main);
    step.Done();
  }
  {
    StepWalk step(guide_, "again");
    ClickButton(step, main, form_);  // Preprocess
    CloseWindow(x_.WaitForWindow("Foreparse (preprocessor)"));
    ClickWhenOn(step, main);  // Sequence
    ExpectShows(step, x_.WaitForWindow("Sequist (sequencer)"));
    EXPECT_TRUE(Has("TANKS.OLD.PRB"));
    CloseWindow(x_.WaitForWindow("Sequist (sequencer)"));
    EXPECT_EQ(VariableCount(Read("TANKS.VNM")), 19);
    ClickButton(step, main, form_);  // Start Casewright
    SetFeed(step, false);
    ClickButton(step, main, form_);  // Compile
    CloseWindow(x_.WaitForWindow("Compile TANKS"));
    ClickWhenOn(step, main);  // Start Solver
    const Window solver = x_.WaitForWindow("Solver TANKS");
    WaitShows(solver, "Solver ended: status 0 (the run is complete)");
    CloseWindow(solver);
    step.Done();
  }
  {
    StepWalk step(guide_, "replot");
    x_.Activate(plotvane);
    RunMenu(step, plotvane, plotvane_);  // File > Attach TTR
    const Window open = x_.WaitForWindow("Attach TTR");
    x_.Type(open, "TANKS.TTR");
    x_.Key(open, "Return");
    const Window select = NextWindow(step);
    x_.Click(select, CenterOf(plotvaneSelect_, "XSelectStr"));
    x_.Key(select, "ctrl+a");
    const std::string mask = step.Next("typed");
    x_.Type(select, mask);
    PressKey(step, select);
    x_.WaitUntilGone(select);
    listed_ = Listed(Read("TANKS.VNM"), mask);
    const Window sixth = PlotVariable(step, plotvane);
    Tile(step, plotvane, {sixth});
    Picture(step, plotvane);
    step.Done();
  }
}
