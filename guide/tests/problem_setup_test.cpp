// Tests of choosing a problem: names, samples, the user unit and its parking, the program file.
#include <gtest/gtest.h>

#include <errno.h>

#include <filesystem>

#include "guide/file_probe.h"
#include "guide/problem_name.h"
#include "guide/problem_setup.h"
#include "testing/failing_calls.h"
#include "testing/read_only_dir.h"
#include "guide/user_unit.h"
#include "platform/file_stamp.h"
#include "platform/user_prompts.h"
#include "testing/temp_dir.h"

using namespace krv::guide;
using krv::platform::Answer;
using krv::platform::PackLocalTime;
using krv::platform::ScriptedPrompts;
using krv::platform::SetPackedFileDate;
using krv::testing::ScopedCwd;
using krv::testing::TempDir;

namespace {

// A fixed packed time is given to the samples, so that a copy which keeps the sample's date can be
// told apart from one stamped when it was copied.
const uint32_t kSampleStamp = PackLocalTime(1500000000);  // July 2017

// pgm plays the program directory that holds the samples and KRVSRC.TXT, and work is where
// problems are chosen. prompts records the questions and messages and supplies scripted answers.
class ProblemSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    pgm.Write("DSAMPLE.QTL", "{sample model}\r\n");
    pgm.Write("DSAMPLE.SO", "{sample SOSI}\r\n");
    // The literal is split after \x1a because a hex escape takes every hex digit that follows, so
    // "\x1aafter" would not be Ctrl-Z. The file mixes LF and CR LF ends and has text after the
    // Ctrl-Z, so the test can see line ends converted and reading stop at that mark.
    pgm.Write("KRVSRC.TXT", "uses KRVUSER;\nbegin\r\n  RUNSOLVER;\nend.\n\x1a" "after eof\n");
    // The dates are set after writing, since the writes stamp the files with the present time.
    for (const char* f : {"DSAMPLE.QTL", "DSAMPLE.SO"})
      ASSERT_TRUE(SetPackedFileDate(pgm.File(f), kSampleStamp));
    // ProgramDir ends in a slash, and program and sample names are appended to it directly.
    state.ProgramDir = pgm.path() + "/";
  }

  ProblemChoice Choose(const std::string& name) { return ChooseProblem(state, work.File(name)); }
  // A file whose date cannot be read records a failure and reads as 0.
  uint32_t Stamp(const std::string& name) {
    uint32_t s = 0;
    EXPECT_TRUE(GetFileDate(work.File(name), s)) << name;
    return s;
  }

  // This is constructed before anything else, ahead of choices that move the current directory
  // into work.
  ScopedCwd keepCwd{"."};
  TempDir pgm, work;
  ScriptedPrompts prompts;
  ShellState state;
};

std::string Cwd() { return std::filesystem::current_path().string(); }

}  // namespace

TEST_F(ProblemSetup, NewProblemGetsSampleUserUnitAndProgramFile) {
  ProblemChoice c = Choose("MYPROB.QTL");
  EXPECT_TRUE(c.ready);
  EXPECT_FALSE(c.openSosiEditor);
  // Only the SOSI question is asked. With no scripted answer it is not taken as yes, so no editor
  // opens.
  EXPECT_EQ(prompts.questions, std::vector<std::string>{"Use SOSI (System-Only Simplified Input) ???"});
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(state.ProblemName, "MYPROB");
  EXPECT_EQ(state.ProblemDir, work.path());
  EXPECT_EQ(state.ProblemBase, work.File("MYPROB"));
  // canonical resolves symlinks, as current_path does, so a temporary directory reached through a
  // link still compares equal.
  EXPECT_EQ(Cwd(), std::filesystem::canonical(work.path()).string());

  EXPECT_EQ(work.Read("MYPROB.QTL"), "{sample model}\r\n");
  EXPECT_EQ(Stamp("MYPROB.QTL"), kSampleStamp);  // the sample's date, not the copy's

  const std::string unit = work.Read("KRVUSER.PAS");
  EXPECT_EQ(unit, UserUnitText("MYPROB"));
  // The newline count pins the template's length at 26 lines, all ending CR LF.
  EXPECT_EQ(std::count(unit.begin(), unit.end(), '\n'), 26);
  EXPECT_EQ(unit.substr(0, 15), "UNIT KRVUSER;\r\n");
  // The template includes the problem's GTY and PSY files. UserUnitOwner later reads the PSY
  // include to learn which problem a unit belongs to.
  EXPECT_NE(unit.find("\r\nTYPE\r\n{$I MYPROB.GTY }\r\nVAR _X:_SYSTEM ABSOLUTE _Y;\r\n"
                      "VAR _X2T:_SYSTEM ABSOLUTE _Y2T;\r\n{$I MYPROB.PSY }\r\nprocedure SYSTEMM"),
            std::string::npos);
  EXPECT_TRUE(unit.ends_with("INITIALIZATION\r\n   _CMPLABEL:=_UCMPLABEL;\r\nend.\r\n"));

  // KRVSRC.TXT is read to its end or a Ctrl-Z; bare LF lines come out CR LF.
  EXPECT_EQ(work.Read("MYPROB.LPR"),
            "program MYPROB;\r\nuses KRVUSER;\r\nbegin\r\n  RUNSOLVER;\r\nend.\r\n");
}

// Yes to SOSI copies the SOSI sample under the problem's name instead of the model sample. An
// existing file named with a lower-case ".so" is found case-blind and kept, with no upper-case
// copy written beside it.
TEST_F(ProblemSetup, SosiAnswerCopiesTheSampleButKeepsTheModellersInput) {
  prompts.answers = {Answer::Yes};
  ProblemChoice c = Choose("NEWSO.QTL");
  EXPECT_TRUE(c.ready);
  EXPECT_TRUE(c.openSosiEditor);
  EXPECT_EQ(work.Read("NEWSO.SO"), "{sample SOSI}\r\n");
  EXPECT_FALSE(work.Has("NEWSO.QTL"));

  work.Write("MINE.so", "my equations\r\n");
  prompts.answers = {Answer::Yes};
  c = Choose("MINE.QTL");
  EXPECT_TRUE(c.openSosiEditor);
  EXPECT_EQ(work.Read("MINE.so"), "my equations\r\n");
  EXPECT_FALSE(work.Has("MINE.SO"));
}

TEST_F(ProblemSetup, ExistingSourceAsksNothingAndProgramFileIsNeverTouched) {
  work.Write("m.qtl", "model");
  work.Write("m.lpr", "program m; {edited}\r\n");
  EXPECT_TRUE(Choose("m.QTL").ready);
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_EQ(work.Read("m.qtl"), "model");
  EXPECT_EQ(work.Read("m.lpr"), "program m; {edited}\r\n");
  EXPECT_FALSE(work.Has("m.LPR"));
}

TEST_F(ProblemSetup, NamesUpToSeventeenCharactersAreAccepted) {
  work.Write("A2345678901234567.QTL", "m");
  EXPECT_TRUE(Choose("A2345678901234567.QTL").ready);
  const std::string cwd = Cwd();

  // An 18-character name is refused before anything in its directory is touched.
  TempDir other;
  other.Write("A23456789012345678.QTL", "m");
  ProblemChoice c = ChooseProblem(state, other.File("A23456789012345678.QTL"));
  EXPECT_FALSE(c.ready);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Name too long"});
  // The previous problem stays current, with its directory.
  EXPECT_EQ(state.ProblemName, "A2345678901234567");
  EXPECT_EQ(state.ProblemDir, work.path());
  EXPECT_EQ(Cwd(), cwd);
  EXPECT_FALSE(other.Has("KRVUSER.PAS"));
}

TEST_F(ProblemSetup, PathWithoutExtensionIsRefused) {
  // "NOEXT" has no extension, and ".QTL" has an empty stem; both get the bare ERROR message and
  // leave no problem chosen.
  for (const char* bad : {"NOEXT", ".QTL"}) {
    prompts.messages.clear();
    EXPECT_FALSE(ChooseProblem(state, work.File(bad)).ready);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"ERROR"}) << bad;
    EXPECT_FALSE(state.HasProblem());
  }
  // A dot in a directory name is no extension.
  std::filesystem::create_directory(work.File("dir.v2"));
  // Only the last path component is searched for an extension, so "dir.v2/MODEL" has none.
  EXPECT_FALSE(ChooseProblem(state, work.File("dir.v2/MODEL")).ready);
  EXPECT_FALSE(work.Has("KRVUSER.PAS"));
}

// The unit in place belongs to OTHER by its PSY include, so it is renamed OTHER.DSU and a fresh
// unit is written for MYPROB. Choosing OTHER again parks MYPROB's edited unit and brings OTHER's
// back unchanged, hand edit included, removing OTHER.DSU.
TEST_F(ProblemSetup, UserUnitsAreParkedAndBroughtBack) {
  work.Write("OTHER.QTL", "m");
  work.Write("MYPROB.QTL", "m");
  const std::string otherUnit = UserUnitText("OTHER") + "{hand edit}\r\n";
  work.Write("KRVUSER.PAS", otherUnit);

  ASSERT_TRUE(Choose("MYPROB.QTL").ready);
  EXPECT_EQ(work.Read("OTHER.DSU"), otherUnit);
  EXPECT_EQ(work.Read("KRVUSER.PAS"), UserUnitText("MYPROB"));

  const std::string myUnit = UserUnitText("MYPROB") + "{mine}\r\n";
  work.Write("KRVUSER.PAS", myUnit);
  ASSERT_TRUE(Choose("OTHER.QTL").ready);
  EXPECT_EQ(work.Read("KRVUSER.PAS"), otherUnit);
  EXPECT_EQ(work.Read("MYPROB.DSU"), myUnit);
  EXPECT_FALSE(work.Has("OTHER.DSU"));
  EXPECT_TRUE(prompts.messages.empty());
}

// A lower-case include "myprob.psy" counts as MYPROB's own unit, so it is neither parked nor
// rewritten. A lower-case parked file is found and moved back the same way.
TEST_F(ProblemSetup, OwnerAndParkedNamesCompareCaseBlind) {
  work.Write("MYPROB.QTL", "m");
  const std::string lowerUnit = "UNIT KRVUSER;\r\n{$I myprob.psy }\r\n";
  work.Write("KRVUSER.PAS", lowerUnit);
  ASSERT_TRUE(Choose("MYPROB.QTL").ready);
  EXPECT_EQ(work.Read("KRVUSER.PAS"), lowerUnit);  // it is this problem's unit

  work.Write("KRVUSER.PAS", UserUnitText("OTHER"));
  work.Write("myprob.dsu", "parked\r\n");
  ASSERT_TRUE(Choose("MYPROB.QTL").ready);
  EXPECT_EQ(work.Read("KRVUSER.PAS"), "parked\r\n");
  EXPECT_FALSE(work.Has("myprob.dsu"));
  EXPECT_TRUE(work.Has("OTHER.DSU"));
}

// Parking would overwrite OTHER.DSU, so both files stay as they are and one message asks for a
// manual resolution. The rest of the setup still runs and the choice is ready.
TEST_F(ProblemSetup, ParkingConflictKeepsTheUnitAndStillMakesTheProgramFile) {
  work.Write("MYPROB.QTL", "m");
  work.Write("KRVUSER.PAS", UserUnitText("OTHER"));
  work.Write("OTHER.DSU", "older parked unit");
  EXPECT_TRUE(Choose("MYPROB.QTL").ready);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{
                                  "Conflict with KRVUSER.PAS and OTHER.DSU needs to be "
                                  "manually resolved."});
  EXPECT_EQ(work.Read("KRVUSER.PAS"), UserUnitText("OTHER"));
  EXPECT_EQ(work.Read("OTHER.DSU"), "older parked unit");
  EXPECT_TRUE(work.Has("MYPROB.LPR"));
}

TEST_F(ProblemSetup, UnitWithoutIncludeIsRewritten) {
  work.Write("MYPROB.QTL", "m");
  // The explicit length keeps the embedded NUL and the byte after it. Such a unit has no owner, so
  // it is overwritten instead of parked.
  work.Write("KRVUSER.PAS", std::string("garbage\0\xff\r\n", 11));
  ASSERT_TRUE(Choose("MYPROB.QTL").ready);
  EXPECT_EQ(work.Read("KRVUSER.PAS"), UserUnitText("MYPROB"));
}

TEST_F(ProblemSetup, MissingSampleStopsTheSetUp) {
  std::filesystem::remove(pgm.File("DSAMPLE.QTL"));
  std::filesystem::remove(pgm.File("KRVSRC.TXT"));
  ProblemChoice c = Choose("MYPROB.QTL");
  EXPECT_FALSE(c.ready);
  // The first message names the sample and the system's reason for the failed copy, and the second
  // closes the failed setup. No file is left in work.
  EXPECT_EQ(prompts.messages,
            (std::vector<std::string>{"ERROR in " + pgm.File("DSAMPLE.QTL") +
                                          "copy to MYPROB.QTL\nCannot read " + pgm.File("DSAMPLE.QTL") +
                                          ": No such file or directory",
                                      "Problem with setting up files"}));
  EXPECT_FALSE(work.Has("MYPROB.QTL"));
  EXPECT_FALSE(work.Has("KRVUSER.PAS"));
  EXPECT_FALSE(work.Has("MYPROB.LPR"));

  // A missing SOSI sample opens no editor either.
  prompts.messages.clear();
  prompts.answers = {Answer::Yes};
  std::filesystem::remove(pgm.File("DSAMPLE.SO"));
  c = Choose("NEWSO.QTL");
  EXPECT_FALSE(c.ready);
  EXPECT_FALSE(c.openSosiEditor);
  EXPECT_EQ(prompts.messages.back(), "Problem with setting up files");

  // Without KRVSRC.TXT the program file has its first line only.
  work.Write("MYPROB.QTL", "m");
  // Once the source exists, a missing KRVSRC.TXT does not stop the setup; the program file then
  // holds only its heading line.
  EXPECT_TRUE(Choose("MYPROB.QTL").ready);
  EXPECT_EQ(work.Read("MYPROB.LPR"), "program MYPROB;\r\n");
}

// The owner is the word before the PSY extension, found case-blind and with any directory part,
// "\" or "/", dropped; an empty word counts. The 36-character word comes back cut to its first 31
// characters (26 letters and 5 digits). Text after a Ctrl-Z is not read, and a GTY include alone
// names no owner.
TEST(UserUnit, OwnerIsTheWordBeforeThePsyExtension) {
  struct Case {
    const char* text;
    const char* owner;  // nullptr: no include line
  } cases[] = {
      {"{$I MYPROB.PSY }\r\n", "MYPROB"},
      {"x\r\n{$I C:\\W\\DEEP.psy}\r\n", "DEEP"},
      {"{$I /home/m/P1.PSY }", "P1"},
      {"{$I .PSY }", ""},
      {"{$I ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.PSY }", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
      {"{$I A.GTY }\r\n", nullptr},
      {"\x1a{$I A.PSY }", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto owner = UserUnitOwner(c.text);
    if (c.owner) {
      ASSERT_TRUE(owner.has_value()) << c.text;
      EXPECT_EQ(*owner, c.owner);
    } else {
      EXPECT_FALSE(owner.has_value()) << c.text;
    }
  }
  // A long include path still names its owner, so its unit is parked, not overwritten.
  EXPECT_EQ(*UserUnitOwner("{$I /" + std::string(120, 'd') + "/LONG.PSY }"), "LONG");
  // UserUnitText and UserUnitOwner round-trip a name.
  EXPECT_EQ(*UserUnitOwner(UserUnitText("Q7")), "Q7");
}

TEST_F(ProblemSetup, LongPathsAreUsedWhole) {
  // The directory path is over 120 characters, and it must reach the state and the program file
  // without being cut.
  const std::string deep = work.File(std::string(60, 'a') + "/" + std::string(60, 'b'));
  std::filesystem::create_directories(deep);
  ASSERT_TRUE(ChooseProblem(state, deep + "/DEEP.QTL").ready);
  EXPECT_EQ(state.ProblemDir, deep);
  EXPECT_EQ(state.ProblemPath, deep + "/DEEP.QTL");
  EXPECT_TRUE(std::filesystem::exists(deep + "/DEEP.LPR"));
}

TEST_F(ProblemSetup, MissingDirectoryIsReportedAndChangesNothing) {
  work.Write("FIRST.QTL", "m");
  ASSERT_TRUE(Choose("FIRST.QTL").ready);
  const std::string cwd = Cwd();
  // The missing directory is reported by its path, and the state and current directory stay on
  // FIRST.
  EXPECT_FALSE(Choose("gone/SECOND.QTL").ready);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Cannot open the directory " +
                                                       work.File("gone")});
  EXPECT_EQ(state.ProblemName, "FIRST");
  EXPECT_EQ(Cwd(), cwd);
}

// A problem in a directory that cannot be written is refused whatever lies
// there, with the directory and the system's reason; the previous problem
// stays current in its own directory, and nothing there changes.
TEST_F(ProblemSetup, ReadOnlyDirectoryIsRefusedAndThePreviousProblemStays) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> files;  // there before
  } cases[] = {
      {"source only", {{"MYPROB.QTL", "m"}}},
      {"another problem's unit", {{"MYPROB.QTL", "m"}, {"MYPROB.LPR", "p"}, {"KRVUSER.PAS", UserUnitText("OTHER")}}},
      {"its own unit parked", {{"MYPROB.QTL", "m"}, {"MYPROB.LPR", "p"}, {"MYPROB.DSU", "parked"}}},
      {"no source", {}},
      {"everything in place", {{"MYPROB.QTL", "m"}, {"MYPROB.LPR", "p"}, {"KRVUSER.PAS", UserUnitText("MYPROB")}}},
  };
  // FIRST.QTL does not exist, so this makes a new problem from the samples; it becomes the
  // previous problem that must survive each refusal.
  ASSERT_TRUE(Choose("FIRST.QTL").ready);
  const std::string cwd = Cwd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [file, text] : c.files) dir.Write(file, text);
    prompts.messages.clear();
    prompts.questions.clear();
    std::vector<std::string> before;
    // The directory listing before the choice is compared afterwards, to show that no file was
    // added or removed.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) before.push_back(e.path().string());
    ProblemChoice choice;
    {
      // The block limits the read-only spell so the directory can be written, checked and removed
      // afterwards.
      krv::testing::ReadOnlyDir readOnly(dir.path());
      if (!readOnly.Works()) GTEST_SKIP() << "no way to make a directory refuse this process";
      choice = ChooseProblem(state, dir.File("MYPROB.QTL"));
    }
    // accepted is false, which tells this refusal apart from a choice taken with its files left
    // incomplete.
    EXPECT_FALSE(choice.accepted);
    EXPECT_FALSE(choice.ready);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Problem with setting up files\nCannot write in the directory " +
                                                         dir.path() + ": Permission denied"});
    // The refusal comes before the SOSI question, even in the case with no source.
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_EQ(state.ProblemName, "FIRST");
    EXPECT_EQ(state.ProblemDir, work.path());
    EXPECT_EQ(Cwd(), cwd);
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) after.push_back(e.path().string());
    EXPECT_EQ(after, before);
    for (const auto& [file, text] : c.files) EXPECT_EQ(dir.Read(file), text);
  }
}

// A directory that takes files but then fails the writes (a full disk):
// the problem is current and each file that could not be written is named
// with the system's reason, the samples' message kept.
TEST_F(ProblemSetup, WritesThatFailAfterAllNameEachFile) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> files;  // there before
    bool ready;
    std::vector<std::string> messages;  // "<dir>" and "<pgm>" stand for the paths
  } cases[] = {
      {"source only", {{"MYPROB.QTL", "m"}}, true,
       {"Problem with setting up files\nCannot write <dir>/KRVUSER.PAS: No space left on device\n"
        "Cannot write <dir>/MYPROB.LPR: No space left on device"}},
      {"no source", {}, false,
       {"ERROR in <pgm>/DSAMPLE.QTLcopy to MYPROB.QTL\nCannot write <dir>/MYPROB.QTL: No space left on device",
        "Problem with setting up files"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [file, text] : c.files) dir.Write(file, text);
    prompts.messages.clear();
    ProblemChoice choice;
    {
      krv::testing::FailingCalls full;
      // Only the MakeTemp calls fail, starting from the second and every one after it, each with
      // ENOSPC.
      full.only = "MakeTemp";
      full.failAt = 1;  // the first is the look whether the directory takes a file
      full.keepFailing = true;
      full.error = ENOSPC;
      choice = ChooseProblem(state, dir.File("MYPROB.QTL"));
    }
    // The directory passed its check, so the problem becomes current even though its files could
    // not be written.
    EXPECT_TRUE(choice.accepted);
    // With the source present, only the unit and program file fail and the choice is still ready.
    // Without it, the failed sample copy leaves it not ready.
    EXPECT_EQ(choice.ready, c.ready);
    EXPECT_EQ(state.ProblemName, "MYPROB");
    std::vector<std::string> expected;
    for (std::string m : c.messages) {
      for (size_t at; (at = m.find("<dir>")) != std::string::npos;) m.replace(at, 5, dir.path());
      for (size_t at; (at = m.find("<pgm>")) != std::string::npos;) m.replace(at, 5, pgm.path());
      expected.push_back(m);
    }
    EXPECT_EQ(prompts.messages, expected);
  }
}

// A name the solver's program cannot carry is refused where it is chosen,
// with the name and the reason: the previous problem stays, and nothing is
// written for the refused one.
TEST_F(ProblemSetup, ANameThatCannotBeTheSolversProgramNameIsRefused) {
  ASSERT_TRUE(Choose("FIRST.QTL").ready);
  const std::string cwd = Cwd();
  TempDir other;
  // The three names are refused for a blank, a leading digit, and a reserved word in mixed case.
  for (const char* name : {"MY TANK", "2TANKS", "Begin"}) {
    SCOPED_TRACE(name);
    other.Write(std::string(name) + ".QTL", "m");
    prompts.messages.clear();
    ProblemChoice c = ChooseProblem(state, other.File(std::string(name) + ".QTL"));
    EXPECT_FALSE(c.accepted);
    // Exactly one message is given, and no question, for a refused name.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], RefusedProblemName(name, *ProblemNameFault(name)));
    EXPECT_EQ(state.ProblemName, "FIRST");
    EXPECT_EQ(Cwd(), cwd);
  }
  // After the loop the messages hold the last case. "Begin" is reported as BEGIN.
  EXPECT_EQ(prompts.messages[0],
            "The problem name \"Begin\" cannot be the solver's program name: BEGIN is a reserved "
            "word of Pascal.");
  // Only the .QTL files this test wrote remain in the directory.
  for (const auto& e : std::filesystem::directory_iterator(other.path()))
    EXPECT_EQ(e.path().extension(), ".QTL") << e.path();
}
