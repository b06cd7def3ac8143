// Tests of the sequencer pass: variable maps in, problem files and logs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/run_lock.h"
#include "platform/text.h"
#include "platform/user_prompts.h"
#include "preprocessor/vnm_reader.h"
#include "sequencer/SEQCU1.h"
#include "sequencer/prb_format.h"
#include "preprocessor/compile_label.h"
#include "testing/failing_calls.h"
#include "testing/read_only_dir.h"
#include "testing/temp_dir.h"

using namespace krv::seq;
using krv::testing::TempDir;
using Log = std::vector<std::string>;

// Little-endian words.
static std::string W(std::initializer_list<int> words) {
  // Each int is cut to 16 bits and appended as two bytes, low byte first: W({2}) gives the bytes
  // 2, 0, and W({0xFFFF}) gives two 0xFF bytes.
  std::string s;
  for (int w : words) krv::platform::AppendU16(s, uint16_t(w));
  return s;
}

// The block that follows each name line in a freshly written problem file: a 'U' and 24 zero
// bytes, 25 bytes in all. KeepsAReplacedProblemFileThatHoldsValues changes single bytes of it to
// stand for values.
static const std::string kBlock = "U" + std::string(24, '\0');

// A map as Foreparse writes it: CR LF lines and a final byte 26.
static std::string Map(const std::vector<std::string>& lines) {
  // Every line, the last one too, gets CR LF, and one byte 26 follows the last line end.
  // RefusesAMapCutShort removes parts of this ending to make maps that were cut short.
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s + "\x1a";
}

// Map lines in Foreparse's columns.
static std::string NameLine(int k, const std::string& kind, const std::string& path) {
  // The index is right-aligned in 4 columns, then one space, the two kind letters, two spaces and
  // the path. NameLine(5, "IO", "_X.V5") gives "   5 IO  _X.V5", the same form as the hand-written
  // lines.
  return krv::platform::PadLeft(std::to_string(k), 4) + " " + kind + "  " + path;
}
// Output and input take 5 columns each, fix and mode take 2. IncidenceLine(38, 39, 1, 0) gives "
// 38   39 1 0".
static std::string IncidenceLine(int out, int in, int fix, int mode) {
  using krv::platform::PadLeft;
  return PadLeft(std::to_string(out), 5) + PadLeft(std::to_string(in), 5) +
         PadLeft(std::to_string(fix), 2) + PadLeft(std::to_string(mode), 2);
}

struct Outcome {
  // This is what RunSequencer returned.
  bool written = false;
  Log log;  // without "LogMemo", the banner line and the FINISHED line
  // These are the bytes of M.PRB after the run. When nothing is written they are the oldPrb given
  // in, which the refusal tests check.
  std::string prb;
  // This records whether M.PRB exists after the run. When it does not, prb stays empty.
  bool hasPrb = false;
};

// Runs the pass on `map` as M.VNM in a fresh directory.
static Outcome Sequence(const std::string& map, const std::string& oldPrb = "",
                        const OrderingOptions& options = {}) {
  TempDir d;
  d.Write("M.VNM", map);
  // An empty oldPrb writes no M.PRB at all, so this helper cannot start a run from an empty old
  // problem file.
  if (!oldPrb.empty()) d.Write("M.PRB", oldPrb);
  krv::pp::LogWriter log;
  Outcome r;
  r.written = RunSequencer(d.File("M.VNM"), d.File("M.PRB"), log, options);
  const auto& lines = log.Lines();
  EXPECT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1].rfind(std::string(kBanner) + "  ", 0), 0u) << lines[1];
  EXPECT_EQ(lines.back().rfind(" ---FINISHED", 0), 0u) << lines.back();
  // This skips the first two lines and the last one.
  r.log.assign(lines.begin() + 2, lines.end() - 1);
  r.hasPrb = d.Has("M.PRB");
  if (r.hasPrb) r.prb = d.Read("M.PRB");
  return r;
}

TEST(SequencerRun, ThreeChainedNamesWithDittos) {
  Outcome r = Sequence(Map({"LABEL1", "   0 IO  _X.PLANT.TANK.LEVEL", "   1 IO  _X.PLANT.TANK.FLOW",
                        "   2 IO  _X.PLANT.PUMP.FLOW", "     #", "    1    0 0 0", "    2    1 0 0"}));
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.prb, "*LABEL1#0000\r\n" + W({2}) + "IOPLANT.TANK.LEVEL\r\n" + kBlock +
                       "IO\".\".FLOW\r\n" + kBlock + "IO\".PUMP.\"\r\n" + kBlock + "#\r\n" +
                       W({0}) + W({3, 0, 1, 2, 0, 1, 2}) + W({5, 0}) +
                       W({1, 1, 2, 1, 2, 2, 3, 2, 3, 3}));
  EXPECT_EQ(r.log, (Log{"Names read", "Starting SPIKE  N=3", "N=3", "Processing block 1 to 3",
                        "N=3  TOTAL NONZ=5  UPPER=0  SPIKES=0"}));
}

// A part's subscript moves ahead of its '_' piece before the compression. B_C[2] becomes B[2]_C,
// and the C piece then matches the previous name and becomes '"'. A name with no incidences still
// gets its block.
TEST(SequencerRun, SubscriptsMoveBeforeCompression) {
  Outcome r = Sequence(Map({"SUBS", "   0 IO  _X.A.B_C[1]", "   1 IO  _X.A.B_C[2]", "   2 **  _X.A.D[3]",
                        "     #"}));
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.prb, "*SUBS#0000\r\n" + W({2}) + "IOA.B[1]_C\r\n" + kBlock + "IO\".B[2]_\"\r\n" +
                       kBlock + "**\".D[3]\r\n" + kBlock + "#\r\n" + W({0}) + W({2, 0, 1, 0, 1}) +
                       W({2, 0}) + W({1, 1, 2, 2}));
}

// With no names, the word 0xFFFF stands where other maps have W({2}). The order holds no blocks,
// so the log reads "Processing block 1 to 0".
TEST(SequencerRun, EmptyMapWritesNoRecords) {
  Outcome r = Sequence(Map({"EMPTY", "     #"}));
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.prb, "*EMPTY#0000\r\n" + W({0xFFFF}) + "#\r\n" + W({0, 0, 0, 0}));
  EXPECT_EQ(r.log, (Log{"Names read", "Starting SPIKE  N=0", "N=0", "Processing block 1 to 0",
                        "N=0  TOTAL NONZ=0  UPPER=0  SPIKES=0"}));
}

// There are three names but N=2, since the fixing pair shares a number. The first diagonal entry
// is zero, and the repair search fails at level 1 before it succeeds at level 2.
TEST(SequencerRun, FixingPairSharesANumberAndNeedsADiagonalRepair) {
  // A is fixed from B by a fixing call (which also names a derivative
  // pair); B's equation uses CV and CV's uses A.
  Outcome r = Sequence(Map({"FIX", "   0 IC  _X.A", "   1 CO  _X.B", "   2 IO  _X.CV", "     #",
                        "    0    1 1 2", "    1    2 0 0", "    2    0 0 0"}));
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.prb, "*FIX#0000\r\n" + W({2}) + "ICA\r\n" + kBlock + "COB\r\n" + kBlock +
                       "IOCV\r\n" + kBlock + "#\r\n" + W({1, 1, 0}) + W({2, 1, 2, 2, 0}) +
                       W({3, 0}) + W({1, 1, 2, 1, 2, 2}));
  EXPECT_EQ(r.log, (Log{"Names read", "Starting SPIKE  N=2", "N=2", "Elim diag zero at 1",
                        "Searching at level 1 not found", "Searching at level 2 found",
                        "Processing block 1 to 2", "N=2  TOTAL NONZ=3  UPPER=0  SPIKES=0"}));
}

// X uses Y, Y uses Z and Z uses X, which gives 6 nonzeros: 3 diagonal and 3 couplings. Exactly one
// of them lands above the diagonal, the tear, so UPPER=1 and SPIKES=1.
TEST(SequencerRun, ThreeCycleIsTornOnce) {
  Outcome r = Sequence(Map({"CYC", "   0 IO  _X.X", "   1 IO  _X.Y", "   2 IO  _X.Z", "     #",
                        "    0    1 0 0", "    1    2 0 0", "    2    0 0 1"}));
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.prb, "*CYC#0000\r\n" + W({2}) + "IOX\r\n" + kBlock + "IOY\r\n" + kBlock +
                       "IOZ\r\n" + kBlock + "#\r\n" + W({1, 2, 0}) + W({3, 2, 1, 0, 2, 1, 0}) +
                       W({6, 0}) + W({1, 1, 2, 1, 2, 2, 3, 2, 1, 3, 3, 3}));
  EXPECT_EQ(r.log.back(), "N=3  TOTAL NONZ=6  UPPER=1  SPIKES=1");
}

TEST(SequencerRun, SingularMapIsRefusedQuicklyAndKeepsTheOldProblem) {
  // 38 densely coupled equations and a fixed variable that no equation uses.
  std::vector<std::string> lines{"SING"};
  for (int k = 0; k < 38; ++k) lines.push_back(NameLine(k, "IO", "_X.V" + std::to_string(k)));
  lines.push_back(NameLine(38, "IC", "_X.F"));
  lines.push_back(NameLine(39, "CO", "_X.G"));
  lines.push_back("     #");
  lines.push_back(IncidenceLine(38, 39, 1, 0));
  for (int i = 0; i < 38; ++i) {
    for (int j = 0; j < 38; ++j)
      if (i != j && (i + j) % 3 != 0) lines.push_back(IncidenceLine(i, j, 0, 0));
    lines.push_back(IncidenceLine(39, i, 0, 0));
  }
  // The work is counted, not timed: at most one search per equation, each
  // looking at every entry a few times.
  RepairPathFinder finder;
  // This wraps one RepairPathFinder to count its calls. The finder's Steps add up over all calls,
  // so the bound at 382 covers the whole run.
  long long searches = 0;
  OrderingOptions counted;
  counted.search = [&](const IncidenceLists& lists, int d, std::vector<int>& path) {
    ++searches;
    return finder(lists, d, path);
  };
  // This counts every map line, the title, the names and the terminator too, so it is larger than
  // the number of incidences. That keeps the per-search bound generous but still linear.
  const long long entries = (long long)lines.size();
  Outcome r = Sequence(Map(lines), "old problem", counted);
  // The order has 39 equations (the log reaches level 39), so this allows at most about one search
  // per equation.
  EXPECT_LE(searches, 40);
  EXPECT_LE(finder.Steps(), searches * 8 * entries);
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.prb, "old problem");
  ASSERT_GE(r.log.size(), 3u);
  // Only the last three lines are fixed. The lines before them come from the ordering's progress.
  EXPECT_EQ(Log(r.log.end() - 3, r.log.end()),
            (Log{"Searching at level 39 not found", "Singularity Err", "No problem file written"}));
}

TEST(SequencerRun, RefusesBrokenMapsWithoutWriting) {
  struct Case {
    const char* what;
    std::string map;
    // These are the messages expected between the banner and the refusal. The loop appends "No
    // problem file written" to each list before comparing.
    Log log;
  } cases[] = {
      {"no terminator", Map({"L", "   0 IO  _X.A"}),
       {"No \"     #\" line after the names: the map is incomplete"}},
      {"empty file", "", {"Empty map: no title line"}},
      {"error mark", Map({"L", "   0 IO  _X.A", "     #", "***ERROR***"}),
       {"Map marked ***ERROR***: preprocessing failed"}},
      {"bad number", Map({"L", "   0 IO  _X.A", "     #", "    0    x 0 0"}),
       {"Invalid numeric format in line 4"}},
      {"three numbers", Map({"L", "   0 IO  _X.A", "     #", "    0    0 0"}),
       {"Invalid numeric format in line 4"}},
      {"index outside", Map({"L", "   0 IO  _X.A", "     #", "    0    1 0 0"}),
       {"Line 4 names variable 1, not in the map"}},
      {"short name line", Map({"L", "   0 I", "     #"}), {"Name line 0 has no kind letters"}},
      {"fix pair missing", Map({"L", "   0 IC  _X.A", "     #"}), {"FIXPTR Err"}},
      // B is fixed from A and also the output of another fixing call: its
      // row goes, and the ordering misses it.
      {"CC clears a row", Map({"L", "   0 C*  _X.A", "   1 IC  _X.B", "   2 CC  _X.C", "     #",
                               "    1    2 1 0", "    2    0 1 0"}),
       {"Names read", "Starting SPIKE  N=1", "N=1", "Elim diag zero at 1",
        "Searching at level 1 not found", "Singularity Err"}},
  };
  for (const auto& c : cases) {
    // Every case starts from the old problem "old", and that file must survive each refusal
    // unchanged.
    Outcome r = Sequence(c.map, "old");
    EXPECT_FALSE(r.written) << c.what;
    EXPECT_EQ(r.prb, "old") << c.what;
    Log expected = c.log;
    expected.push_back("No problem file written");
    EXPECT_EQ(r.log, expected) << c.what;
  }
}

TEST(SequencerRun, CountsOnlyThePairsItWritesAndKeepsRepeatedNonzeros) {
  // The final "" becomes an empty line with CR LF. It is skipped as blank, not refused as a bad
  // number.
  Outcome r = Sequence(Map({"P", "   0 IO  _X.A", "   1 IO  _X.B", "     #", "    1    0 0 3",
                        "    1    0 0 0", "    0    1 1 1", ""}));
  ASSERT_TRUE(r.written);
  PrbProblem p;
  ASSERT_TRUE(ReadPrb(r.prb, p).ok);
  // Mode 3 writes no pair and is not counted; the fixing line's mode 1 is.
  EXPECT_EQ(p.ordering.pairs, (std::vector<PrbIntegrationPair>{{0, 1}}));
  EXPECT_EQ(p.ordering.nonzeros,
            (std::vector<PrbNonzero>{{1, 1}, {2, 1}, {2, 1}, {2, 2}}));
}

TEST(SequencerRun, NonzeroLimitIsExactlyTheFormats) {
  auto map = [](int lines) {
    std::string s = "BIG\r\n   0 IO  _X.A\r\n     #\r\n";
    for (int i = 0; i < lines; ++i) s += "    0    0 0 0\r\n";
    return s + "\x1a";
  };
  // 149999 incidence lines plus the one diagonal entry make TOTAL NONZ=150000, which is accepted.
  // One more line reaches 150001 and is refused before any ordering.
  Outcome ok = Sequence(map(149999));
  EXPECT_TRUE(ok.written);
  EXPECT_EQ(ok.log.back(), "N=1  TOTAL NONZ=150000  UPPER=0  SPIKES=0");
  Outcome big = Sequence(map(150000));
  EXPECT_FALSE(big.written);
  EXPECT_EQ(big.log, (Log{"Names read", "JAC MTX SIZE TOO BIG", "No problem file written"}));
}

TEST(SequencerRun, RefusesMoreNamesThanTheTablesHold) {
  auto map = [](int names) {
    std::string s = "MANY\r\n";
    for (int k = 0; k < names; ++k) s += NameLine(k, "**", "_X.V") + "\r\n";
    return s + "     #\r\n\x1a";
  };
  // The name count is checked before each name is added, so 10000 names pass and the 10001st
  // fails.
  EXPECT_TRUE(Sequence(map(10000)).written);
  Outcome r = Sequence(map(10001));
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.log, (Log{"Too many variables: more than 10000", "No problem file written"}));
}

// Foreparse ends every map with a line end and the byte 26: a map without
// that end was cut short, and may have lost whole lines that nothing else
// shows (the last incidence, here). It is refused, naming the file, and
// the problem file of the last good pass stays.
TEST(SequencerRun, RefusesAMapCutShort) {
  // This whole map is run first, so that each cut case has a good problem file to leave untouched.
  const std::string whole = Map({"L", "   0 IO  _X.A", "   1 IO  _X.B", "     #", "    1    0 0 0", "    0    1 0 0"});
  struct Case {
    const char* what;
    std::string map;
  } cases[] = {
      {"its last line lost", whole.substr(0, whole.rfind("    0    1 0 0"))},
      {"its last line cut", whole.substr(0, whole.size() - 5)},
      {"no byte 26", whole.substr(0, whole.size() - 1)},
      {"no line end before the byte 26", whole.substr(0, whole.size() - 3) + "\x1a"},
      {"names only", "L\r\n   0 IO  _X.A\r\n"},
  };
  TempDir d;
  d.Write("M.VNM", whole);
  krv::pp::LogWriter good;
  // This first pass must succeed; the M.PRB it writes is the reference every refused case must
  // leave byte for byte.
  ASSERT_TRUE(RunSequencer(d.File("M.VNM"), d.File("M.PRB"), good)) << good.Text();
  const std::string prb = d.Read("M.PRB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.Write("M.VNM", c.map);
    krv::pp::LogWriter log;
    EXPECT_FALSE(RunSequencer(d.File("M.VNM"), d.File("M.PRB"), log));
    const auto& l = log.Lines();
    ASSERT_GE(l.size(), 4u);
    // The file-level run logs its own message, built by CutMapMessage and naming the map's path,
    // in place of the reader's message.
    EXPECT_EQ(Log(l.begin() + 2, l.end() - 1),
              (Log{krv::pp::CutMapMessage(d.File("M.VNM")), "No problem file written"}));
    EXPECT_NE(l[2].find(d.File("M.VNM")), std::string::npos);
    EXPECT_EQ(d.Read("M.PRB"), prb);
    // The pass without files refuses it too.
    std::string bytes;
    krv::pp::LogWriter direct;
    // SequenceMap works on bytes without files. On refusal it must leave its output string empty.
    EXPECT_FALSE(SequenceMap(c.map, bytes, direct));
    EXPECT_TRUE(bytes.empty());
  }
}

TEST(SequencerRun, CutsTitleAndNamesAndReadsLinuxLineEnds) {
  // The title is cut to 127 characters in the header.
  std::string title(200, 't');
  std::string longName = "_X." + std::string(100, 'N');
  // The lines end in LF alone, with no CR.
  Outcome r = Sequence(title + "\n   0 **  " + longName + "\n     #\n\x1a");
  ASSERT_TRUE(r.written);
  PrbProblem p;
  ASSERT_TRUE(ReadPrb(r.prb, p).ok);
  EXPECT_EQ(p.header, "*" + std::string(127, 't') + "#0000");
  ASSERT_EQ(p.variables.size(), 1u);
  // 87 - 12 reads as an 87-character name line less its 12-character prefix "   0 **  _X.", which
  // leaves 75 N.
  EXPECT_EQ(p.variables[0].name, std::string(87 - 12, 'N'));
}

TEST(SequencerRun, ASecondRunOrAFailedWriteKeepsTheOldProblem) {
  TempDir d;
  d.Write("M.VNM", Map({"L", "   0 IO  _X.A", "     #"}));
  auto run = [&](bool expectWritten) {
    krv::pp::LogWriter log;
    EXPECT_EQ(RunSequencer(d.File("M.VNM"), d.File("M.PRB"), log), expectWritten);
    const auto& l = log.Lines();
    return Log(l.begin() + 2, l.end() - 1);
  };
  // The first run must write, giving the old problem that the three refused runs below must keep.
  run(true);
  const std::string old = d.Read("M.PRB");
  // The map now has another name, so any run that did write would change M.PRB.
  d.Write("M.VNM", Map({"L", "   0 IO  _X.A", "   1 IO  _X.B", "     #"}));
  {
    // Holding the lock file beside the problem file makes the run refuse. The lock is released
    // when other leaves its scope.
    krv::platform::RunLock other;
    ASSERT_TRUE(other.TryLock(d.File(".M.PRB.lock")));
    EXPECT_EQ(run(false), (Log{"Another run is writing " + d.File("M.PRB") + ": nothing done",
                               "No problem file written"}));
  }
  {
    // Every "Write" call fails with ENOSPC from the first one on. The message carries the system's
    // text for that error.
    krv::testing::FailingCalls full;
    full.only = "Write";
    full.failAt = 0;
    full.keepFailing = true;
    full.error = ENOSPC;
    Log log = run(false);
    // Only the last two lines are checked, since the run logs other lines before its write fails.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Log(log.end() - 2, log.end()), (Log{"Cannot write " + d.File("M.PRB") + ": No space left on device",
                                                  "No problem file written"}));
  }
  {
    // Its lock is the first file a run makes beside the problem file: a
    // directory that cannot be written is named with the system's reason.
    krv::testing::ReadOnlyDir readOnly(d.path());
    ASSERT_TRUE(readOnly.Works());
    EXPECT_EQ(run(false), (Log{"Cannot write in the directory " + d.path() + ": Permission denied",
                               "No problem file written"}));
  }
  // After all three refusals the first problem file is unchanged.
  EXPECT_EQ(d.Read("M.PRB"), old);
  std::vector<std::string> names;
  // Only the two files are left: no lock file, partial file or kept copy stays behind after any of
  // the refusals.
  for (const auto& e : std::filesystem::directory_iterator(d.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"M.PRB", "M.VNM"}));
}

// The types file beside a map must carry the map's label: otherwise a
// translation was cut short between its renames, and nothing is written.
TEST(SequencerRun, AMapFromAnotherTranslationThanItsTypesFileIsRefused) {
  const std::string label = ">12-10-2026  9:30:16 M";
  const std::string map = Map({label, "   0 IO  _X.A", "     #", "    0    0 0 0"});
  // A types file ends with "  END;", then the line holding the label constant, then the byte 26.
  auto types = [](const std::string& l) { return "  END;\r\n" + krv::pp::LabelConstantLine(l) + "\r\n\x1a"; };
  struct Case {
    const char* what;
    const char* typesName;  // nullptr: no types file
    std::string typesBytes;
    const char* said;       // part of the log's refusal, or nullptr when written
  } cases[] = {
      {"no types file", nullptr, "", nullptr},
      {"the same label", "M.GTY", types(label), nullptr},
      {"found case-blind", "m.gty", types(label), nullptr},
      {"a later translation", "M.GTY", types(">12-10-2026  9:30:17 M"),
       "are from different translations (labels \">12-10-2026  9:30:16 M\" and \">12-10-2026  9:30:17 M\")"},
      {"an empty types file", "M.GTY", "", "are from different translations (the types file holds no label)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.Write("M.VNM", map);
    d.Write("M.PRB", "old problem");
    if (c.typesName) d.Write(c.typesName, c.typesBytes);
    krv::pp::LogWriter log;
    // The run writes exactly when the case expects no refusal. A missing types file is no reason
    // to refuse.
    EXPECT_EQ(RunSequencer(d.File("M.VNM"), d.File("M.PRB"), log), c.said == nullptr);
    if (c.said) {
      EXPECT_NE(log.Text().find(c.said), std::string::npos) << log.Text();
      // Every refusal also tells the modeller to preprocess again.
      EXPECT_NE(log.Text().find("Preprocess the model again"), std::string::npos) << log.Text();
      EXPECT_EQ(d.Read("M.PRB"), "old problem");
    }
  }
}

TEST(SequencerRun, CommandLineAndDialogChooseTheFiles) {
  TempDir d;
  krv::platform::ScriptedPrompts prompts;
  krv::pp::LogWriter log;
  // The two refusals together show one "FILE ERROR" message and leave one log line.
  EXPECT_FALSE(RunFromCommandLine("", log));
  EXPECT_FALSE(RunFromCommandLine(d.File("NONE"), log));
  EXPECT_EQ(prompts.messages, (std::vector<std::string>{"FILE ERROR"}));
  EXPECT_EQ(log.Lines().size(), 1u);

  // The map is found case-blind; the problem file is made as spelled.
  d.Write("m.vnm", Map({"L", "   0 IO  _X.A", "     #"}));
  // "M" has no extension. The map m.vnm is found case-blind, while the problem file is made as
  // M.PRB.
  EXPECT_TRUE(RunFromCommandLine(d.File("M"), log));
  EXPECT_TRUE(d.Has("M.PRB"));
  std::string first = d.Read("M.PRB");
  EXPECT_TRUE(RunFromCommandLine(d.File("M"), log));
  EXPECT_EQ(d.Read("M.PRB"), first);
  // There is one FINISHED line per written run. Neither refusal added one.
  int finished = 0;
  for (const auto& l : log.Lines()) finished += l.rfind(" ---FINISHED", 0) == 0;
  EXPECT_EQ(finished, 2);

  // Only an upper-case ".VNM" is replaced. A lower-case ".vnm" keeps its name and gets ".PRB"
  // added. "/p.VNM/x.VNM" gives "/p.PRB", so everything from the first ".VNM" on is dropped.
  EXPECT_EQ(ProblemPathFor("/p/x.VNM"), "/p/x.PRB");
  EXPECT_EQ(ProblemPathFor("/p/x.vnm"), "/p/x.vnm.PRB");
  EXPECT_EQ(ProblemPathFor("/p.VNM/x.VNM"), "/p.PRB");
  std::string deep = "/" + std::string(120, 'd') + "/x.VNM";
  EXPECT_EQ(ProblemPathFor(deep), deep.substr(0, deep.size() - 4) + ".PRB");

  // The dialog comes back until a file that opens is chosen.
  prompts.files = {d.File("none.VNM"), d.File("m.vnm")};
  EXPECT_EQ(ChooseMapFile(), d.File("m.vnm"));
  ASSERT_EQ(prompts.dialogs.size(), 2u);
  EXPECT_EQ(prompts.dialogs[0].title, "Specify file to start processing");
  EXPECT_EQ(prompts.dialogs[0].filter, "TheFILT|*.VNM");
  EXPECT_EQ(prompts.dialogs[0].defaultExt, "VNM");
  EXPECT_EQ(ChooseMapFile(), std::nullopt);
}

// A pass over a problem file that the editor or the solver filled keeps
// that file whole as M.OLD.PRB; an empty one (as a pass writes it) is just
// replaced.
TEST(SequencerRun, KeepsAReplacedProblemFileThatHoldsValues) {
  const std::string map = Map({"L", "   0 IO  _X.A", "   1 IO  _X.B", "     #", "    1    0 0 0"});
  std::string fresh;
  {
    krv::pp::LogWriter log;
    // This is exactly what a pass writes for this map. Each case must end with these bytes in
    // M.PRB, whatever the old file held.
    ASSERT_TRUE(SequenceMap(map, fresh, log));
  }
  // This returns a copy of fresh with one byte changed, so that each case differs from a fresh
  // pass only where it matters.
  auto withByte = [&](size_t at, char c) {
    std::string s = fresh;
    s[at] = c;
    return s;
  };
  // This is the offset just past "IOA\r\n", where the first variable's 'U' block begins. The cases
  // set bytes at +0, +8 and +24 of it.
  const size_t firstBlock = fresh.find("IOA\r\n") + 5;
  const std::string kept = "The values of the replaced problem file are kept in ";
  struct Case {
    const char* what;
    std::string old;
    bool keep;
  } cases[] = {
      {"an X in", withByte(firstBlock + 8, '\x40'), true},            // top byte of X in
      {"a constraint", withByte(firstBlock, 'P'), true},
      {"a lower-case constraint", withByte(firstBlock, 'p'), true},
      {"an X out", withByte(firstBlock + 24, '\x3f'), true},
      {"the empty blocks of a pass", fresh, false},
      {"a lower-case u and zeros", withByte(firstBlock, 'u'), false},
      {"bytes that are no problem file", "not a problem file", true},
      {"an empty file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.Write("M.VNM", map);
    d.Write("M.PRB", c.old);
    // An older kept copy is already there. It is replaced only when the old problem holds values,
    // and kept otherwise.
    d.Write("M.OLD.PRB", "an older kept copy");
    krv::pp::LogWriter log;
    ASSERT_TRUE(RunSequencer(d.File("M.VNM"), d.File("M.PRB"), log));
    EXPECT_EQ(d.Read("M.PRB"), fresh);
    EXPECT_EQ(d.Read("M.OLD.PRB"), c.keep ? c.old : "an older kept copy");
    int said = 0;
    // The message must appear once when the values are kept and not at all otherwise.
    for (const auto& l : log.Lines()) said += l == kept + d.File("M.OLD.PRB");
    EXPECT_EQ(said, c.keep ? 1 : 0);
  }

  // No earlier file: nothing to keep. The kept copy is found case-blind.
  TempDir d;
  d.Write("M.VNM", map);
  krv::pp::LogWriter log;
  ASSERT_TRUE(RunSequencer(d.File("M.VNM"), d.File("M.PRB"), log));
  EXPECT_FALSE(d.Has("M.OLD.PRB"));
  // M.PRB is removed so that the lower-case m.prb with values is the file the run finds. Its
  // values then go into the existing m.old.prb, and no upper-case copy is made.
  std::filesystem::remove(d.File("M.PRB"));
  d.Write("m.prb", withByte(firstBlock, 'P'));
  d.Write("m.old.prb", "older");
  ASSERT_TRUE(RunSequencer(d.File("M.VNM"), d.File("M.PRB"), log));
  EXPECT_EQ(d.Read("m.old.prb"), withByte(firstBlock, 'P'));
  EXPECT_FALSE(d.Has("M.OLD.PRB"));

  // ".OLD" goes in before the final ".PRB", whatever the rest of the name holds.
  EXPECT_EQ(KeptProblemPathFor("/p/TANKS.PRB"), "/p/TANKS.OLD.PRB");
  EXPECT_EQ(KeptProblemPathFor("/p/x.vnm.PRB"), "/p/x.vnm.OLD.PRB");
}

// When the copy cannot be written, the file with the values is not replaced.
TEST(SequencerRun, ReplacesNothingWhenTheValuesCannotBeKept) {
  TempDir d;
  const std::string map = Map({"L", "   0 IO  _X.A", "     #"});
  // This problem file holds values: a 'P' and 24 bytes of 0x11 in the block.
  const std::string valued = "*L#0000\r\n" + W({0}) + "IOA\r\nP" + std::string(24, '\x11') +
                             "#\r\n" + W({0, 0, 0, 0});
  d.Write("M.VNM", map);
  d.Write("M.PRB", valued);
  // A directory at M.OLD.PRB makes the kept copy impossible to write, so the run fails and M.PRB
  // must stay as it was.
  std::filesystem::create_directory(d.File("M.OLD.PRB"));  // in the way
  krv::pp::LogWriter log;
  EXPECT_FALSE(RunSequencer(d.File("M.VNM"), d.File("M.PRB"), log));
  EXPECT_EQ(d.Read("M.PRB"), valued);
  const auto& lines = log.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Cannot write " + d.File("M.OLD.PRB") + " to keep the values of " +
                          d.File("M.PRB")),
            lines.end());
}

// A map, or a problem file the pass would replace, larger than its format
// can be is refused before any of it is read: the log names the file,
// nothing is written, and the memory the file would take is never taken.
TEST(SequencerRun, RefusesFilesLargerThanTheirFormatUnread) {
  struct Case {
    const char* what;
    const char* file;
    uint64_t size;
    std::string (*message)(const std::string&);
  } cases[] = {
      {"a map", "M.VNM", krv::pp::kMaxVariableMapBytes + 1, krv::pp::MapTooLargeMessage},
      {"a replaced problem file", "M.PRB", kMaxPrbFileBytes + 1, PrbTooLargeMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.Write("M.VNM", Map({"L", "   0 IO  _X.A", "     #"}));
    // Each file is written sparse at one byte more than its format's maximum, so it takes its size
    // without taking the disk or memory.
    d.WriteSparse(c.file, c.size);
    const uint64_t before = krv::testing::PeakResidentBytes();
    krv::pp::LogWriter log;
    EXPECT_FALSE(RunSequencer(d.File("M.VNM"), d.File("M.PRB"), log));
    // The peak resident memory may grow by less than 16 MiB (16 << 20 = 16777216 bytes), well
    // below the size of either file.
    EXPECT_LT(krv::testing::PeakResidentBytes() - before, uint64_t(16) << 20);
    const std::string said = c.message(d.File(c.file));
    EXPECT_EQ(said.rfind(d.File(c.file) + " is larger than ", 0), 0u) << said;
    const auto& lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), said), lines.end());
    // The oversized file itself is left untouched.
    EXPECT_EQ(std::filesystem::file_size(d.File(c.file)), c.size);
    EXPECT_FALSE(d.Has("M.OLD.PRB"));
    // Only a refused map leaves no M.PRB. In the other case M.PRB is the oversized file itself,
    // which must still be there.
    if (std::string_view(c.file) == "M.VNM") {
      EXPECT_FALSE(d.Has("M.PRB"));
    }
  }
}
