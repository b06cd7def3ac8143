// The modeller's guide against the programs' sources: every text a program
// can show stands in the guide's table of messages, every picture the guide
// shows is shipped and every one shipped is shown, its contents lead to its
// chapters; and the readers these checks stand on, on small fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "guide/tests/guide_document.h"
#include "guide/tests/message_texts.h"

namespace fs = std::filesystem;
using namespace krv::guide::testing;

namespace {

const std::string kSource = KRV_SOURCE_DIR;
const std::string kGuide = kSource + "/guide/KRVdoc.html";

// Where each program's texts are and the functions and fields through which
// it shows them. A new function that shows a message, or a new file of
// Helmsman's that shows one, goes in here; a new message goes into the
// guide's table. Helmsman's files are named one by one: the whole of guide/
// would take the first text of the status line, "SeqMsg", which the window
// replaces before it is ever shown.
std::vector<MessageSource> Sources() {
  return {
      {"Foreparse", {"preprocessor"}, {"SyntaxError", "Pass2Error", "LogLine", "LogAppend", "ShowMessage"}, {}},
      {"Sequist",
       {"sequencer", "preprocessor/vnm_reader.cpp"},
       {"LogLine", "LogAppend", "ShowMessage", "fail"},
       {},
       {"CutMapMessage", "MapTooLargeMessage", "PrbTooLargeMessage"}},
      {"solver", {"runtime"}, {"WriteLn", "Stop", "Refuse"}, {}, {}, true},
      {"Casewright",
       {"problem_editor"},
       {"ShowMessage", "Report", "ReadForLoad", "Confirm", "ConfirmOk", "Ask"},
       {"error"}},
      {"Plotvane",
       {"viewer", "preprocessor/vnm_reader.cpp"},
       {"ShowMessage", "Show", "Confirm", "ConfirmOk", "ConfirmWarningAt", "Fail", "Fault"},
       {},
       {"CutMapMessage", "MapTooLargeMessage"}},
      {"Helmsman",
       {"guide/problem_setup.cpp", "guide/step_status.cpp", "guide/program_starts.cpp",
        "guide/compile_batch.cpp", "guide/compile_verdict.cpp", "guide/console_run.cpp",
        "guide/configuration.cpp", "guide/file_copy.cpp", "guide/user_unit.cpp",
        "guide/tessary_main.cpp", "guide/terminal_start.cpp", "guide/problem_name.cpp",
        "guide/find_replace.cpp", "guide/headings.cpp", "guide/sosi_text.cpp",
        "guide/sosi_parser.cpp", "guide/expression_rewriter.cpp", "guide/sosi_generator.cpp",
        "guide/forms/DGW1.cpp", "guide/forms/console_window.cpp", "guide/forms/edit_source_form.cpp",
        "guide/forms/any_file_form.cpp", "guide/forms/sosi_window.cpp"},
       {"ShowMessage", "Confirm", "ConfirmOk", "Ask", "Add"},
       {"fileStatus", "prepStatus", "seqStatus", "compStatus", "note", "why_"},
       {"JudgeCompile", "RefusedProblemName", "ProblemNameFault"}},
  };
}

// The messages of every program, found in the sources.
std::vector<FoundMessage> AllMessages() {
  std::vector<FoundMessage> out;
  for (const MessageSource& s : Sources()) {
    std::vector<FoundMessage> found = FindMessages(kSource, s);
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

}  // namespace

// --- the readers ---------------------------------------------------------

TEST(MessageTexts, TakesTheLiteralsOfTheListedCallsFieldsAndBuildersOnly) {
  const std::string cpp = R"cpp(
    const char* const kBroken = "Error in problem file";
    void F() {
      Report(kBroken);                                 // a constant
      log.LogLine("Cannot read " + path + " to keep " /* a comment */ "its values");
      Prompts().ShowMessage("Say \"this\"\n  and that");
      other("not shown");                              // ShowMessage("in a comment")
      if (s.prepStatus == "Preprocess") return;        // a comparison
      s.prepStatus = newer ? "Newer QTL, need to preprocess??" : " ";
      log.LogLine(std::string(1, ':') + IntToString(n));  // no letter: nothing to say
    }
    std::string Cut(const std::string& path) const {
      if (path.empty()) return "no map";
      return "The map " + path + " is cut short";
    }
    void G() { Show(Cut("a call, not a definition")); }
  )cpp";
  MessageSource source{"P", {}, {"Report", "LogLine", "ShowMessage"}, {"prepStatus"}, {"Cut"}};
  Constants constants;
  CollectConstants(cpp, constants);
  std::vector<FoundMessage> found = MessagesInText(cpp, "f.cpp", source, constants);
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0].pieces, std::vector<std::string>{"Error in problem file"});
  EXPECT_EQ(found[0].where, "f.cpp:4");
  EXPECT_EQ(found[1].pieces, (std::vector<std::string>{"Cannot read", "to keep its values"}));
  EXPECT_EQ(found[2].pieces, std::vector<std::string>{"Say \"this\" and that"});
  EXPECT_EQ(found[3].pieces, std::vector<std::string>{"Newer QTL, need to preprocess??"});
  EXPECT_EQ(found[3].where, "f.cpp:9");
  EXPECT_EQ(found[4].pieces, std::vector<std::string>{"no map"});  // a builder's returned texts
  EXPECT_EQ(found[4].where, "f.cpp:13");
  EXPECT_EQ(found[5].pieces, (std::vector<std::string>{"The map", "is cut short"}));
}

TEST(MessageTexts, ReadsPascalCallsInAnyCase) {
  const std::string pas = R"pas(
    { Stop(1, 'in a comment') }
    procedure X;
    begin
      writeln('Problem file ', Name, ' isn''t there');
      STOP(ExitRefused, 'Bad time axis: TSTEP=' + Num(TSTEP) + '; nothing written.');
      Other('no');
    end;
  )pas";
  MessageSource source{"solver", {}, {"WriteLn", "Stop"}, {}, {}, true};
  std::vector<FoundMessage> found = MessagesInText(pas, "x.pas", source, {});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].pieces, (std::vector<std::string>{"Problem file", "isn't there"}));
  EXPECT_EQ(found[0].where, "x.pas:5");
  EXPECT_EQ(found[1].pieces, (std::vector<std::string>{"Bad time axis: TSTEP=", "; nothing written."}));
}

// A text fails the check when no row of its program holds every piece of
// it, and the check names it once: a row taken out of the table fails it.
TEST(MessageTexts, ATextInNoRowOfItsProgramIsNamed) {
  const std::vector<FoundMessage> messages = {
      {"P", "a.cpp:1", {"Cannot read", "to keep its values"}},
      {"P", "a.cpp:2", {"Finished"}},
      {"Q", "b.cpp:3", {"Started"}},
      {"P", "a.cpp:4", {"Finished"}},
  };
  std::vector<MessageRow> rows = {
      {"P", "Cannot read FILE to keep its values"}, {"P", "Finished"}, {"Q", "Started at T"}};
  EXPECT_EQ(MissingFromRows(rows, messages), "");

  rows.erase(rows.begin() + 1);  // P's "Finished"
  rows.push_back({"Q", "Finished"});  // another program's row does not serve
  EXPECT_EQ(MissingFromRows(rows, messages), "\n  P, a.cpp:2: \"Finished\"");

  rows[0].second = "Cannot read FILE";  // a piece missing from the row
  EXPECT_EQ(MissingFromRows(rows, messages),
            "\n  P, a.cpp:1: \"Cannot read\" ... \"to keep its values\"\n  P, a.cpp:2: \"Finished\"");
}

TEST(GuideDocumentReader, StepsTablesAndText) {
  const GuideDocument doc(R"html(<body>
    <ol><li data-step="open">In <span class="win">Guide:TANKS</span> click
      <span class="btn">Start &amp; Go</span>, then <span class="menu">File</span> &rarr;
      <span class="item">Load</span>, type <code class="typed">A.PRB</code>, press <kbd>F4</kbd>;
      the log ends <q class="says">---FINISHED</q>. <img src="p1.png" alt="x"></li>
    <li data-step="next"><span class="btn">Sequence</span></li></ol>
    <table class="messages wide" id="m" data-program="P"><tr><th>Text</th><th>Meaning</th></tr>
      <tr><td>Cannot save <i>FILE</i>: its new   version</td><td>a<br>b</td></tr></table>
    </body>)html");
  const std::vector<GuideMark> marks = doc.Step("open");
  std::vector<std::string> got;
  for (const GuideMark& m : marks) got.push_back(m.kind + "=" + m.text);
  EXPECT_EQ(got, (std::vector<std::string>{"win=Guide:TANKS", "btn=Start & Go", "menu=File", "item=Load",
                                           "typed=A.PRB", "key=F4", "says=---FINISHED", "picture=p1.png"}));
  EXPECT_EQ(doc.StepIds(), (std::vector<std::string>{"open", "next"}));
  EXPECT_THROW(doc.Step("none"), std::runtime_error);
  const std::vector<GuideTable> tables = doc.Tables("messages");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].id, "m");
  EXPECT_EQ(tables[0].program, "P");
  ASSERT_EQ(tables[0].rows.size(), 2u);
  EXPECT_EQ(tables[0].rows[1], (std::vector<std::string>{"Cannot save FILE: its new version", "a b"}));

  // A walk takes the marks in the guide's order, and nothing is left over.
  StepWalk walk(doc, "next");
  EXPECT_THROW(walk.Next("win"), std::runtime_error);
  StepWalk again(doc, "next");
  EXPECT_EQ(again.Next("btn"), "Sequence");
  EXPECT_NO_THROW(again.Done());
  StepWalk partly(doc, "open");
  partly.Next("win");
  EXPECT_THROW(partly.Done(), std::runtime_error);
}

// --- the guide against the programs ---------------------------------------

// Every text a program shows stands in a row of that program in one of the
// guide's tables of messages: each literal piece of it, in the row's first
// cell (the names and numbers between the pieces are the guide's to write).
TEST(ModellersGuide, ItsTablesOfMessagesHoldEveryTextTheProgramsShow) {
  const GuideDocument guide = GuideDocument::Load(kGuide);
  std::vector<MessageRow> rows;
  for (const GuideTable& t : guide.Tables("messages"))
    for (const auto& row : t.rows)
      if (row.size() >= 3 && row[0] != "Text") rows.push_back({t.program, row[0]});
  ASSERT_FALSE(rows.empty()) << "no table class=\"messages\" in " << kGuide;

  const std::vector<FoundMessage> messages = AllMessages();
  const std::string missing = MissingFromRows(rows, messages);
  EXPECT_TRUE(missing.empty())
      << "These texts of the programs are in no row of the guide's table of messages of their program "
         "(a table class=\"messages\" data-program=\"PROGRAM\" in guide/KRVdoc.html; each quoted piece "
         "must stand in the row's first cell):"
      << missing;
  EXPECT_GT(messages.size(), 100u) << "the sources were not found under " << kSource;
}

// The contents lead to the chapters, and nothing links to a place that is not there.
TEST(ModellersGuide, ItsLinksLeadToItsChapters) {
  const GuideDocument guide = GuideDocument::Load(kGuide);
  const std::vector<std::string> ids = guide.Attributes("*", "id");
  const std::set<std::string> places(ids.begin(), ids.end());
  EXPECT_EQ(places.size(), ids.size()) << "an id stands twice";
  int internal = 0;
  for (const std::string& href : guide.Attributes("a", "href")) {
    if (href.empty() || href[0] != '#') continue;
    ++internal;
    EXPECT_TRUE(places.count(href.substr(1))) << "the link " << href << " leads nowhere";
  }
  EXPECT_GE(internal, 8) << "no contents list";
  for (const char* chapter : {"walk", "qtl", "messages", "lsq"})
    EXPECT_TRUE(places.count(chapter)) << chapter;
}

// Each picture the guide shows lies in guide/pictures (shipped beside it),
// and each picture there is shown.
TEST(ModellersGuide, ShowsExactlyThePicturesItShips) {
  const GuideDocument guide = GuideDocument::Load(kGuide);
  std::set<std::string> shown;
  for (const std::string& src : guide.Attributes("img", "src")) shown.insert(src);
  std::set<std::string> shipped;
  for (const auto& e : fs::directory_iterator(kSource + "/guide/pictures"))
    if (e.path().extension() == ".png") shipped.insert(e.path().filename().string());
  EXPECT_EQ(shown, shipped);
  for (const std::string& name : shown) EXPECT_EQ(name.find('/'), std::string::npos) << name;
}
