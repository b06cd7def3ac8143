// A console program (the compile batch, the solver) offered to a terminal
// window, with Helmsman's own window to fall back on when the terminal
// cannot be used: it is missing its font, cannot reach the display, or
// never opens. Exactly one of the two runs the program, however late the
// terminal comes up.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "guide/console_run.h"

namespace krv::guide {

struct TerminalRun {
  std::string terminal;           // the x-terminal-emulator found on the PATH
  std::string script;             // the sh script the terminal runs
  std::vector<std::string> args;  // the script's $1, $2, ...
  ConsoleRun fallback;            // Helmsman's own window, should the terminal fail
};

// How long a terminal may take to start the run before Helmsman runs it
// in its own window.
inline constexpr std::chrono::milliseconds kTerminalPatience{5000};

// Who runs it is settled through a scratch directory that holds one token,
// "go": whoever renames it first has the run, and a rename can succeed only
// once. The script in the terminal renames it to "ran" before it runs
// anything. The small sh that starts the terminal (detached, so Helmsman
// never waits) renames it to "failed" when the terminal ends in an error
// first, leaving the status and the terminal's own error output in it;
// Helmsman does the same when its patience is out. A terminal that comes
// up after that finds no token and ends without running anything.
// Helmsman looks now and then (Poll), never blocking.
class TerminalStart {
 public:
  enum class Outcome { kWaiting, kInTerminal, kFallback };

  explicit TerminalStart(std::chrono::milliseconds patience = kTerminalPatience);
  ~TerminalStart();  // removes the scratch directory once it is settled
  TerminalStart(const TerminalStart&) = delete;
  TerminalStart& operator=(const TerminalStart&) = delete;

  // Starts the terminal: kWaiting, or kFallback when it could not even be
  // started.
  Outcome Start(const TerminalRun& run);
  // Whether it is settled yet; once it is, the answer stays.
  Outcome Poll();
  // After kFallback: the run for Helmsman's window, its note saying why
  // the terminal was not used.
  ConsoleRun Fallback() const;

 private:
  bool Look();
  Outcome Settle(Outcome outcome);
  void Remove();

  std::chrono::milliseconds patience_;
  std::chrono::steady_clock::time_point deadline_;
  TerminalRun run_;
  std::string dir_;  // the scratch directory, "" when there is none
  Outcome outcome_ = Outcome::kWaiting;
  std::string why_;   // what went wrong with the terminal
  std::string said_;  // the last line of the terminal's own error output
};

// Where Compile and Start Solver hand their run: to `console` in
// run.terminal when there is one (RunInTerminal), otherwise (no terminal
// on the PATH) its fallback straight into Helmsman's window.
void OfferRun(ConsoleRunner& console, const TerminalRun& run);

// The detached start of `run` through the scratch directory `dir`: sh,
// which starts the terminal on the claiming script and notes its failure.
ProgramStart TerminalLaunch(const TerminalRun& run, const std::string& dir);

}  // namespace krv::guide
