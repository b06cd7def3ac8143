// Benchmark helper: one run of a compiled solver, timed from outside as a
// modeller sees it, with the most memory it held.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_size.h"
#include "runtime/tests/solver_harness.h"

namespace krv::bench {

// A run's outcome: exit status, output, wall seconds and peak resident set.
struct SolverRun {
  int status = -1;
  std::string output;
  double seconds = 0;
  long peakKiB = 0;
};

inline SolverRun RunSolver(const krv::rt::ProblemDir& dir) {
  SolverRun run;
  const std::string log = dir.dir().File("RUN.OUT");
  const std::string program = "./" + dir.name(), where = dir.dir().path();
  const double start = WallSeconds();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(where.c_str()) != 0) ::_exit(126);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = WallSeconds() - start;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKiB = usage.ru_maxrss;
  run.output = dir.Read("RUN.OUT");
  return run;
}

// Prints, indented, the line of a run's output that starts at `key`, when
// there is one.
inline void PrintLineFrom(const std::string& output, const char* key) {
  const size_t at = output.find(key);
  if (at != std::string::npos) std::printf("  %s\n", output.substr(at, output.find('\n', at) - at).c_str());
}

}  // namespace krv::bench
