// A console runner for tests without windows: runs each console run to its
// end right away and keeps what it wrote out, as Helmsman's window would
// show it; a terminal run is followed until it is settled, as Helmsman's
// timer does, and its fallback run the same way.
#pragma once

#include <stdio.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "guide/compile_batch.h"
#include "guide/console_run.h"
#include "guide/terminal_start.h"

namespace krv::guide::testing {

class CapturingConsole : public ConsoleRunner {
 public:
  bool Run(const ConsoleRun& run) override {
    runs.push_back(run);
    std::string command = ShellQuote(run.start.program);
    for (const std::string& a : run.start.args) command += " " + ShellQuote(a);
    command += " </dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = ::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    outputs.push_back(out);
    return true;
  }
  void RunInTerminal(const TerminalRun& run) override {
    TerminalStart start(patience);
    TerminalStart::Outcome o = start.Start(run);
    while (o == TerminalStart::Outcome::kWaiting) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      o = start.Poll();
    }
    outcomes.push_back(o);
    if (o == TerminalStart::Outcome::kFallback) Run(start.Fallback());
  }
  std::chrono::milliseconds patience = kTerminalPatience;
  std::vector<ConsoleRun> runs;
  std::vector<std::string> outputs;
  std::vector<TerminalStart::Outcome> outcomes;
};

// Records the runs without starting anything.
class RecordingConsole : public ConsoleRunner {
 public:
  bool Run(const ConsoleRun& run) override {
    runs.push_back(run);
    return true;
  }
  void RunInTerminal(const TerminalRun& run) override { terminalRuns.push_back(run); }
  std::vector<ConsoleRun> runs;
  std::vector<TerminalRun> terminalRuns;
};

}  // namespace krv::guide::testing
