// The compile batch TMPTMP.BAT (a sh script here) and the problem's unit-path file.
#include "guide/compile_batch.h"

#include <stdlib.h>

#include "guide/console_run.h"
#include "guide/file_probe.h"
#include "guide/program_starts.h"
#include "guide/terminal_start.h"
#include "platform/byte_io.h"
#include "platform/file_query.h"
#include "platform/file_resolver.h"
#include "platform/user_prompts.h"

namespace krv::guide {

namespace pf = krv::platform;

// Each ' ends the quoted run, adds an escaped quote and starts a new run, so it's becomes
// 'it'\''s'. Empty text gives ''.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string ProgramFileOnDisk(const std::string& problemName) {
  const std::string wanted = problemName + ".lpr";
  // BaseName keeps only the file name, so the batch names the program relative to the current
  // directory it runs in.
  return pf::BaseName(pf::ResolvePath(wanted));
}

std::string CompileBatchText(const ShellState& s, const std::string& programFile) {
  std::string line1 = ShellQuote(s.FpcDir + "/bin/fpc");
  for (const std::string& w : s.compileWords) line1 += " " + ShellQuote(w);
  line1 += " " + ShellQuote(programFile);
  // sh expands "$?" when the batch runs, so Tessary gets the exit status of the compiler line just
  // before it, kept as one word by the double quotes.
  std::string line2 = ShellQuote(pf::JoinPath(s.ProgramDir, "Tessary")) + " " +
                      ShellQuote(s.ProblemName) + " \"$?\"";
  return line1 + "\n" + line2 + "\n";
}

std::string UnitPathText(const ShellState& s) {
  // The line is CR LF ended, unlike the LF-ended batch.
  return pf::JoinPath(s.ProgramDir, "units") + "\r\n";
}

ConsoleRun CompileConsoleRun(const ShellState& s) {
  // The same log name goes to the run and into TeeToLog, so the command itself appends the output
  // to the log the window names.
  return {"Compile " + s.ProblemName, kBatchLogName,
          {"/bin/sh", {"-c", TeeToLog("/bin/sh " + std::string(kBatchName), kBatchLogName)},
           "/bin/sh was not found."}};
}

TerminalRun CompileTerminalRun(const ShellState& s, const std::string& terminal) {
  return {terminal, "/bin/sh " + std::string(kBatchName) + "\n", {}, CompileConsoleRun(s)};
}

void StartCompile(const ShellState& s, const std::string& terminal, ConsoleRunner& console) {
  if (!s.HasProblem()) {
    pf::Prompts().ShowMessage("No problem has been chosen: choose one with File first.");
    return;
  }
  // Both files are complete before anything runs, so the compiler never
  // meets a half-written one. A file that cannot be written is named, with
  // the system's reason.
  std::string error;
  // && stops at the first failure: when the batch cannot be written, the .pat file is not tried,
  // and error holds the batch's reason.
  bool written = pf::WriteFileAtomic(FullName(kBatchName),
                                     CompileBatchText(s, ProgramFileOnDisk(s.ProblemName)), &error) &&
                 pf::WriteFileAtomic(FullName(s.ProblemName + ".pat"), UnitPathText(s), &error);
  if (!written) {
    pf::Prompts().ShowMessage(error + "\nNothing was compiled.");
    return;
  }
  OfferRun(console, CompileTerminalRun(s, terminal));
}

std::string FindTerminal() { return pf::FindOnPath("x-terminal-emulator"); }

}  // namespace krv::guide
