// Runs generated models the whole road, seed after seed, in parallel workers: road_models SEED COUNT [-j N] [--keep DIR].
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/tests/generated_road.h"

namespace {

// Prints to stderr and returns 2, the status main also uses when the system fails. Failing seeds
// give 1 instead.
int Usage() {
  std::fprintf(stderr,
               "usage: road_models SEED COUNT [-j WORKERS] [--keep DIR]\n"
               "  runs the generated models of seeds SEED .. SEED+COUNT-1 the whole road;\n"
               "  with --keep, a failed model's files stay in DIR/GENnnnn\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  char* end = nullptr;
  const unsigned long long first = std::strtoull(argv[1], &end, 10);
  // Any character left after the digits rejects the argument.
  if (*end) return Usage();
  const long count = std::strtol(argv[2], &end, 10);
  if (*end || count < 1) return Usage();
  long workers = 1;
  std::string keep;
  for (int k = 3; k < argc; ++k) {
    // An option must have its value after it, so a trailing -j or --keep with nothing after it
    // falls through to Usage.
    if (std::strcmp(argv[k], "-j") == 0 && k + 1 < argc) {
      workers = std::strtol(argv[++k], &end, 10);
      if (*end || workers < 1) return Usage();
    } else if (std::strcmp(argv[k], "--keep") == 0 && k + 1 < argc) {
      keep = argv[++k];
    } else {
      return Usage();
    }
  }
  // Capping at count gives every worker at least one seed: count 3 with -j 8 starts 3 workers.
  if (workers > count) workers = count;
  // Each worker takes every workers-th seed and writes one line per seed
  // into a file of its own: "seed stage variables detail".
  char dir[] = "/tmp/road_models.XXXXXX";
  if (!::mkdtemp(dir)) {
    std::perror("mkdtemp");
    return 2;
  }
  std::vector<pid_t> children;
  for (long w = 0; w < workers; ++w) {
    const pid_t pid = ::fork();
    if (pid < 0) {
      std::perror("fork");
      return 2;
    }
    if (pid == 0) {
      std::ofstream out(std::string(dir) + "/" + std::to_string(w));
      // Worker w runs k = w, w+workers, and so on. With count 10 and 3 workers, worker 1 runs
      // seeds first+1, first+4 and first+7.
      for (long k = w; k < count; k += workers) {
        const unsigned long long seed = first + (unsigned long long)k;
        const krv::rt::gen::RoadVerdict v = krv::rt::gen::TravelGenerated(seed, keep);
        std::string detail = v.detail;
        // Line breaks in the detail become spaces, so each seed stays one line for the parent's
        // getline.
        for (char& c : detail)
          if (c == '\n' || c == '\r') c = ' ';
        // std::endl flushes each line, so a worker that dies later still leaves the seeds it
        // finished in its file.
        out << seed << '\t' << krv::rt::gen::StageName(v.stage) << '\t' << v.variables << '\t' << detail << std::endl;
        if (!v.Passed())
          std::printf("seed %llu (%d variables): %s: %s\n", seed, v.variables, krv::rt::gen::StageName(v.stage),
                      detail.c_str());
        // stdout is flushed after every seed because _Exit below does not flush stdio buffers.
        std::fflush(stdout);
      }
      // _Exit ends the child without running the parent's static destructors or atexit handlers;
      // `out` needs no destructor, since endl has already flushed every line.
      std::_Exit(0);
    }
    children.push_back(pid);
  }
  bool crashed = false;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal, or one exiting nonzero, marks the run as crashed.
    crashed = crashed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  std::map<std::string, long> byStage;
  long seen = 0;
  for (long w = 0; w < workers; ++w) {
    const std::string file = std::string(dir) + "/" + std::to_string(w);
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string seed, stage;
      std::getline(fields, seed, '\t');
      std::getline(fields, stage, '\t');
      // Lines are tallied by their second field, the stage name; seen falls short of count when a
      // worker stopped early.
      ++byStage[stage];
      ++seen;
    }
    std::remove(file.c_str());
  }
  ::rmdir(dir);
  std::printf("%ld of %ld seeds from %llu:", seen, count, first);
  for (const auto& [stage, n] : byStage) std::printf(" %s %ld;", stage.c_str(), n);
  std::printf("\n");
  if (crashed || seen != count) std::printf("a worker stopped before its last seed\n");
  // count() is checked first so that operator[] reads "passed" only when it is present; exit 0
  // needs every seed passed and no crash.
  const long passed = byStage.count("passed") ? byStage["passed"] : 0;
  return passed == count && !crashed ? 0 : 1;
}
