// Test helper: a problem directory with user unit and program file, compiled with fpc and run.
#include "runtime/tests/solver_harness.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/byte_io.h"
#include "platform/user_prompts.h"
#include "preprocessor/PPU1.h"
#include "preprocessor/program_start.h"
#include "viewer/ttr_file.h"

namespace krv::rt {

// An empty list gives an empty string. The last line also ends with CR LF, so a caller that
// appends byte 26, as WriteModel does, puts it after the final line break.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

RunResult RunIn(const std::string& dir, const std::string& command) {
  RunResult result;
  // The cd runs in the same shell as the command, so the harness's own working directory is left
  // alone. stderr is folded into the pipe, so output holds both streams in the order the shell
  // writes them.
  std::string full = "cd '" + dir + "' && " + command + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  // If popen fails, the result keeps status -1 and empty output.
  if (!pipe) return result;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, got);
  // pclose returns the raw wait status. A normal exit gives its code, and a signal gives 128 plus
  // its number (signal 11 gives 139). Any other status leaves -1.
  int status = ::pclose(pipe);
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

// The unit includes NAME.GTY for the types and NAME.PSY for the procedures, so both files must
// exist before compiling. Its initialization copies the _UCMPLABEL constant that WriteModel
// appends to the GTY.
std::string UserUnitText(const std::string& name) {
  return CrLf({"UNIT KRVUSER;", "{$MODE Delphi}", " INTERFACE", "   USES KRVPROCS;",
               "   {$PACKRECORDS 1}", "PROCEDURE SYSTEMM(T2T:BOOLEAN);", "PROCEDURE REPORT;",
               "PROCEDURE SETUP;", "PROCEDURE TIMESET;", "PROCEDURE PARSET;", "PROCEDURE ADDSET;",
               "PROCEDURE USERBPR;", "IMPLEMENTATION", "  USES DPARPROC;", "TYPE",
               "{$I " + name + ".GTY }", "VAR _X:_SYSTEM ABSOLUTE _Y;",
               "VAR _X2T:_SYSTEM ABSOLUTE _Y2T;", "{$I " + name + ".PSY }",
               "procedure SYSTEMM(T2T:BOOLEAN);", "begin",
               "   IF T2T THEN SYSTEMMC(_X2T) ELSE SYSTEMMC(_X);", "end;", "INITIALIZATION",
               "   _CMPLABEL:=_UCMPLABEL;", "end."});
}

std::string ProgramFileText(const std::string& name) {
  // The body comes from the source tree as raw bytes. If the file cannot be opened, the body is
  // empty and only the program line is returned.
  std::ifstream f(std::string(KRV_SOURCE_DIR) + "/runtime/KRVSRC.TXT", std::ios::binary);
  std::ostringstream body;
  body << f.rdbuf();
  return "program " + name + ";\r\n" + body.str();
}

bool ReadTrajectory(const std::string& path, Trajectory& out) {
  // out is reset first, but the header fields copied before a later refusal stay set, as do
  // records read before a failing one.
  out = Trajectory{};
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  view::TTRFile file;
  view::TTRHeader h;
  // The size check comes first, so a file that is not a whole number of blocks is refused without
  // its header being read.
  if (ec || size % view::kBlockSize != 0 || !file.Open(path) || !file.ReadHeader(h)) return false;
  h.Normalize();
  out.mark = h.Mark();
  out.d = h.D();
  out.last_t = h.LastT();
  out.label = h.Label();
  out.jtmax = h.JTmax();
  // The mark and variable count are checked only after being copied into out, so a refused file
  // still reports them.
  if (!view::IsKnownMark(h.Mark()) || out.d < 0 || out.d >= view::kMaxVariables) return false;
  const view::TTRLayout layout = view::TTRLayout::ForHeader(h);
  // Records 0 to jtmax inclusive are read, so a jtmax of 16 yields 17 records.
  for (int jt = 0; jt <= out.jtmax; ++jt) {
    TtrRecord rec;
    if (!view::ReadTTRRecord(file, layout, jt, rec)) return false;
    out.records.push_back(std::move(rec));
  }
  return true;
}

std::string SolverCompileFlags(SolverBuild build) {
  const std::string shipped = KRV_SHIPPED_FPC_OPTIONS;
  // The checked build appends the program checks after one space; the optimised build uses the
  // shipped options unchanged.
  return build == SolverBuild::kChecked ? shipped + " " + KRV_FPC_PROGRAM_CHECKS : shipped;
}

ProblemDir::ProblemDir(std::string name, SolverBuild build) : name_(std::move(name)), build_(build) {}

void ProblemDir::WriteModel(const std::vector<std::string>& type_lines, const std::string& label,
                            const std::string& psy) const {
  std::vector<std::string> gty = type_lines;
  // The label constant follows the given type lines, and byte 26 comes after the final CR LF. The
  // PSY is written exactly as passed.
  gty.push_back("CONST _UCMPLABEL='" + label + "';");
  Write(name_ + ".GTY", CrLf(gty) + "\x1a");
  Write(name_ + ".PSY", psy);
  // WriteProgram runs last, so after this one call the directory is ready for Compile.
  WriteProgram();
}

void ProblemDir::Preprocess(std::string* log) const {
  // The preprocessor runs with the problem directory as its working directory, and the previous
  // one is restored when cwd leaves scope.
  testing::ScopedCwd cwd(dir_.path());
  platform::ScriptedPrompts prompts;
  pp::LogWriter writer;
  pp::Preprocessor foreparse(writer);
  pp::HandleCommandLine(foreparse, {dir_.File(name_)});
  if (log) *log = writer.Text();
}

void ProblemDir::WriteProgram() const {
  Write("KRVUSER.PAS", UserUnitText(name_));
  Write(name_ + ".LPR", ProgramFileText(name_));
}

bool ProblemDir::Compile(std::string* log) const {
  // The unit set matches the build, in the same way SolverCompileFlags picks the flags, so checked
  // solvers link against checked units.
  const char* units = build_ == SolverBuild::kChecked ? KRV_CHECKED_RUNTIME_UNITS : KRV_RUNTIME_UNITS;
  RunResult r = RunIn(dir_.path(), std::string(KRV_FPC_PATH) + " " + SolverCompileFlags(build_) + " '-Fu" +
                                       units + ";' " + name_ + ".LPR");
  if (log) *log = r.output;
  // Success needs both a zero exit and the executable NAME in the directory.
  return r.status == 0 && Has(name_);
}

std::string TakeHeapFaults(const std::string& log) {
  std::string report;
  platform::ReadFileBytes(log, report);
  // The log file is removed whether or not it shows a fault.
  std::remove(log.c_str());
  // Any one of these markers makes the whole report the result. A report without them, such as one
  // that only lists blocks left allocated, gives an empty string.
  for (const char* fault : {"Marked memory at", "heap_mem_info", "valid memory block", "Error in heap"})
    if (report.find(fault) != std::string::npos) return report;
  return "";
}

RunResult ProblemDir::Run() const {
  // Optimised builds run without the heap checker, and their result is returned as is.
  if (build_ != SolverBuild::kChecked) return RunIn(dir_.path(), "./" + name_);
  const std::string heap = HeapLog();
  // A heap log left by an earlier run is removed first, so any faults found afterwards belong to
  // this run.
  std::remove(heap.c_str());
  // HEAPTRC is set on the shell command line, so only the solver's process sees it.
  RunResult r = RunIn(dir_.path(), "HEAPTRC='log=" + heap + "' ./" + name_);
  const std::string faults = TakeHeapFaults(heap);
  if (!faults.empty()) r.output += "\nHeap checker:\n" + faults;
  return r;
}

Outcome Solve(const ProblemDir& dir, const std::string& prb) {
  // Removing NAME.TTR first means has_ttr reports only a trajectory this run wrote.
  std::remove(dir.dir().File(dir.name() + ".TTR").c_str());
  dir.Write(dir.name() + ".PRB", prb);
  Outcome o;
  o.run = dir.Run();
  o.prb_after = dir.Read(dir.name() + ".PRB");
  o.has_ttr = dir.Has(dir.name() + ".TTR");
  // ReadTrajectory's result is not kept, so has_ttr says only that the file exists; a file that
  // fails to read leaves ttr partly filled.
  if (o.has_ttr) ReadTrajectory(dir.dir().File(dir.name() + ".TTR"), o.ttr);
  return o;
}

}  // namespace krv::rt
