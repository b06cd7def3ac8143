// Tests of a console run offered to a terminal window: stand-in terminals
// that fail at once, fail after a moment, never open, open late or work;
// each run goes exactly once to the terminal or to Helmsman's own window.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "guide/terminal_start.h"
#include "guide/tests/console_capture.h"
#include "platform/process_start.h"
#include "testing/program.h"
#include "testing/temp_dir.h"

using namespace krv::guide;
using krv::guide::testing::CapturingConsole;
using krv::testing::ScopedCwd;
using krv::testing::TempDir;
using Outcome = krv::guide::TerminalStart::Outcome;
using namespace std::chrono_literals;

namespace {

// TMPDIR pointed at a directory of the test's, for the scratch directories.
class ScratchTmp {
 public:
  ScratchTmp() {
    const char* old = ::getenv("TMPDIR");
    if (old) old_ = old;
    ::setenv("TMPDIR", dir.path().c_str(), 1);
  }
  ~ScratchTmp() {
    if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  bool Empty() const { return std::filesystem::is_empty(dir.path()); }
  TempDir dir;

 private:
  std::optional<std::string> old_;
};

// The run: it writes one line into RUNS wherever it runs; its fallback is
// the same line written for Helmsman's window.
TerminalRun CountedRun(const std::string& terminal) {
  ConsoleRun fallback{"Test X", "X.LOG", {"/bin/sh", {"-c", "echo \"ran X\" >> RUNS"}, ""}, ""};
  return {terminal, "echo \"ran $1\" >> RUNS\n", {"X"}, fallback};
}

}  // namespace

TEST(TerminalStart, EachRunGoesOnceToTheTerminalOrToHelmsmansWindow) {
  struct Case {
    const char* name;
    const char* terminal;  // the stand-in's script: "$@" is "-e" and the command
    Outcome outcome;
    const char* why;       // what the note says after "could not be used: <terminal> "
    const char* afterwards;  // a file the stand-in leaves once it has ended
  } cases[] = {
      {"dies at once", "echo 'term: cannot load font \"-misc-fixed\"' >&2\nexit 1\n", Outcome::kFallback,
       "ended with status 1:\nterm: cannot load font \"-misc-fixed\"", nullptr},
      {"fails after a moment", "sleep 0.5\necho 'term: lost the display' >&2\nexit 2\n", Outcome::kFallback,
       "ended with status 2:\nterm: lost the display", nullptr},
      {"never opens", "sleep 3\ntouch ENDED\n", Outcome::kFallback, "did not start it within 2 seconds",
       "ENDED"},
      {"opens too late", "sleep 3\nshift\n\"$@\" </dev/null\ntouch ENDED\n", Outcome::kFallback,
       "did not start it within 2 seconds", "ENDED"},
      {"works", "shift\n\"$@\" </dev/null\ntouch ENDED\n", Outcome::kInTerminal, nullptr, "ENDED"},
      {"hands over and returns at once", "shift\n(sleep 0.3; \"$@\" </dev/null; touch ENDED) &\nexit 0\n",
       Outcome::kInTerminal, nullptr, "ENDED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    ScopedCwd cwd(work.path());
    ScratchTmp tmp;
    work.Write("term", std::string("#!/bin/sh\n") + c.terminal);
    ASSERT_EQ(::chmod(work.File("term").c_str(), 0755), 0);
    CapturingConsole console;
    console.patience = 2s;
    console.RunInTerminal(CountedRun(work.File("term")));
    ASSERT_EQ(console.outcomes, std::vector{c.outcome});
    if (c.outcome == Outcome::kFallback) {
      ASSERT_EQ(console.runs.size(), 1u);
      EXPECT_EQ(console.runs[0].note, "The terminal window could not be used:\n" + work.File("term") + " " +
                                          c.why + "\nThe output is shown here and appended to X.LOG.");
    } else {
      EXPECT_TRUE(console.runs.empty());
    }
    // Settled, the scratch directory is gone at once.
    EXPECT_TRUE(tmp.Empty());
    if (c.afterwards) {
      EXPECT_TRUE(krv::testing::WaitUntil([&] { return work.Has(c.afterwards); }, 20s, c.afterwards));
    }
    EXPECT_TRUE(krv::testing::WaitUntil([&] { return work.Has("RUNS"); }, 20s, "RUNS"));
    EXPECT_EQ(work.Read("RUNS"), "ran X\n");
    EXPECT_TRUE(tmp.Empty());
  }
}

// A terminal that is not there is a terminal that fails: sh says so, and the
// run goes to Helmsman's window.
TEST(TerminalStart, AMissingTerminalFallsBackSayingSo) {
  TempDir work;
  ScopedCwd cwd(work.path());
  ScratchTmp tmp;
  CapturingConsole console;
  console.RunInTerminal(CountedRun(work.File("no-such-terminal")));
  ASSERT_EQ(console.runs.size(), 1u);
  const std::string& note = console.runs[0].note;
  const std::string head = "The terminal window could not be used:\n" + work.File("no-such-terminal") +
                           " ended with status 127:\n";
  EXPECT_EQ(note.substr(0, head.size()), head) << note;
  EXPECT_NE(note.find("not found"), std::string::npos) << note;
  EXPECT_EQ(work.Read("RUNS"), "ran X\n");
}

// What Helmsman starts detached: sh running the terminal on the claiming
// script, the run's arguments after the scratch directory.
TEST(TerminalStart, TheLaunchHandsTheScriptToTheTerminalBehindItsClaim) {
  const ProgramStart p = TerminalLaunch(CountedRun("/usr/bin/x-terminal-emulator"), "/tmp/krv-terminal.1");
  EXPECT_EQ(p.program, "/bin/sh");
  ASSERT_EQ(p.args.size(), 12u);
  EXPECT_EQ(p.args[0], "-c");
  EXPECT_EQ(std::vector<std::string>(p.args.begin() + 2, p.args.begin() + 8),
            (std::vector<std::string>{"sh", "/tmp/krv-terminal.1", "/usr/bin/x-terminal-emulator", "-e",
                                      "/bin/sh", "-c"}));
  EXPECT_EQ(p.args[8], "mv -T -- \"$1/go\" \"$1/ran\" 2>/dev/null || exit 0\nshift\necho \"ran $1\" >> RUNS\n");
  EXPECT_EQ(std::vector<std::string>(p.args.begin() + 9, p.args.end()),
            (std::vector<std::string>{"sh", "/tmp/krv-terminal.1", "X"}));
}
