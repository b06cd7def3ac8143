// Test helper: a problem directory with user unit and program file, compiled with fpc and run.
#pragma once

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "viewer/ttr_format.h"

namespace krv::rt {

struct RunResult {
  int status = -1;     // exit status; 128 + signal when killed
  std::string output;  // stdout and stderr together
};

// Runs a shell command in `dir`, collecting its output.
RunResult RunIn(const std::string& dir, const std::string& command);

// The 26-line user unit the guide writes for problem `name`.
std::string UserUnitText(const std::string& name);

// "program NAME;" followed by the shipped program body.
std::string ProgramFileText(const std::string& name);

using TtrRecord = view::TTRRecord;

struct Trajectory {
  int mark = 0, d = 0, jtmax = 0;
  double last_t = 0.0;
  std::string label;
  std::vector<TtrRecord> records;
};

// Reads a trajectory file through the viewer's reader: the header (a 32000
// file's JTmax as the viewer holds it) and records 0..JTmax. False when the
// file is not whole 64-byte blocks, its header is not one the viewer reads
// or a record is missing.
bool ReadTrajectory(const std::string& path, Trajectory& out);

// How a problem's solver is built. The tests build it checked: Free
// Pascal's range, overflow and input/output checks, assertions and the heap
// checker, against the runtime units built with the same checks, so that a
// solver touching memory it does not own stops there with a runtime error
// and its line. The benchmarks build it as the guide's compile batch does.
enum class SolverBuild { kChecked, kOptimised };

// fpc's options for the solver of a build (the unit path comes apart):
// the options the package ships for the guide's compile batch, and for
// the checked build the checks besides.
std::string SolverCompileFlags(SolverBuild build);

// The report of a checked solver's heap checker, written where the
// environment's HEAPTRC="log=FILE" says, when it shows a fault: a block
// written past its end, freed twice or not from the heap; else "". Blocks
// left allocated are no fault: a run ends through Halt, past its locals.
// The file is removed.
std::string TakeHeapFaults(const std::string& log);

class ProblemDir {
 public:
  explicit ProblemDir(std::string name, SolverBuild build = SolverBuild::kChecked);

  const std::string& name() const { return name_; }
  const testing::TempDir& dir() const { return dir_; }

  // Writes NAME.GTY (the type lines, then the label constant and byte 26),
  // NAME.PSY, KRVUSER.PAS and NAME.LPR.
  void WriteModel(const std::vector<std::string>& type_lines, const std::string& label,
                  const std::string& psy) const;
  // Runs Foreparse's batch run on NAME.QTL here; its log goes to `log`.
  void Preprocess(std::string* log) const;
  // Writes KRVUSER.PAS and NAME.LPR as the guide makes them.
  void WriteProgram() const;
  // Compiles NAME.LPR against the runtime units; false with the log on error.
  bool Compile(std::string* log) const;
  // Runs the solver; a checked one's heap checker report is added to the
  // output when it shows a fault (a status of 1 or 203 comes with it).
  RunResult Run() const;
  // Where Run has the heap checker report: beside the directory, not in it,
  // so that the problem's files stay what the solver left.
  std::string HeapLog() const { return dir_.path() + ".heap"; }

  void Write(const std::string& file, const std::string& bytes) const { dir_.Write(file, bytes); }
  std::string Read(const std::string& file) const { return dir_.Read(file); }
  bool Has(const std::string& file) const { return dir_.Has(file); }

 private:
  std::string name_;
  SolverBuild build_;
  testing::TempDir dir_;
};

struct Outcome {
  RunResult run;
  std::string prb_after;
  bool has_ttr = false;
  Trajectory ttr;
};

// Writes NAME.PRB, removes any NAME.TTR, runs the solver and collects what it left.
Outcome Solve(const ProblemDir& dir, const std::string& prb);

// Lines joined with CR LF after each.
std::string CrLf(const std::vector<std::string>& lines);

}  // namespace krv::rt
