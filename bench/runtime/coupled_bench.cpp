// Benchmark: the solver on Sequist's random strongly coupled block (the
// sequencer benchmark's model, 10,000 variables in one block, thousands of
// torn columns), written as a linear model whose right-hand side moves with
// time, beside SuiteSparse KLU refactoring and solving the same system every
// step, where its development files are installed.
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/runtime/solver_run.h"
#include "bench/sequencer/bench_model.h"
#include "runtime/tests/prb_writer.h"
#include "runtime/tests/solver_harness.h"
#include "runtime/tests/test_models.h"

#ifdef KRV_HAVE_KLU
extern "C" {
#include <klu.h>
}
#endif

namespace {

using namespace krv::rt;

// V = A V + C * _T: each row's couplings, summed where a dependence repeats,
// scaled so that I - A is diagonally dominant (a regular system, whatever
// the pattern).
struct System {
  int n = 0;
  std::vector<std::map<int, double>> a;  // per row: column -> coefficient
  std::vector<double> c;
};

System MakeSystem(const krv::bench::Model& m) {
  System s;
  s.n = m.n;
  s.a.resize(size_t(m.n));
  s.c.resize(size_t(m.n));
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (auto [row, col] : m.deps)
    if (row != col) s.a[size_t(row)][col] = 0.0;
  for (int v = 0; v < m.n; ++v) {
    const double share = 0.9 / double(std::max<size_t>(1, s.a[size_t(v)].size()));
    for (auto& [col, coef] : s.a[size_t(v)]) coef = share * unit(rng);
    s.c[size_t(v)] = 1.0 + 0.5 * unit(rng);
  }
  return s;
}

// The system in the generated shape: an equation a variable behind its
// change guard, a procedure per thousand equations.
TestModel CoupledModel(const System& s, int steps) {
  TestModel m;
  m.name = "COUPLED";
  m.label = ">12-10-2026 10: 0: 0 COUPLED";
  m.type_lines = {"  _SYSTEM=RECORD", "     V:ARRAY[0.." + std::to_string(s.n - 1) + "]OF XVR;", "  END;"};
  char line[256];
  std::string psy;
  for (const char* proc : {"PARSET", "SETUP", "REPORT", "ADDSET", "USERBPR"})
    psy += "procedure " + std::string(proc) + ";\r\nbegin\r\nend;\r\n";
  psy += "procedure TIMESET;\r\nbegin\r\n  TSTART:=0; TEND:=" + std::to_string(steps) + "; TSTEP:=1;\r\nend;\r\n";
  const int chunk = 1000;
  for (int first = 0; first < s.n; first += chunk) {
    psy += "PROCEDURE EQ" + std::to_string(first / chunk) + "(VAR _X:_SYSTEM);\r\nbegin\r\n";
    for (int v = first; v < std::min(s.n, first + chunk); ++v) {
      std::string guard = "IF _BS", sum;
      for (auto [col, coef] : s.a[size_t(v)]) {
        guard += " OR _X.V[" + std::to_string(col) + "].D";
        std::snprintf(line, sizeof line, "%+.17g*_X.V[%d].I", coef, col);
        sum += line;
      }
      std::snprintf(line, sizeof line, " THEN _X.V[%d].O:=%.17g*_T", v, s.c[size_t(v)]);
      psy += guard + line + sum + ";\r\n";
    }
    psy += "end;\r\n";
  }
  psy += "PROCEDURE  SYSTEMMC(VAR _X:_SYSTEM);\r\nbegin\r\n";
  for (int first = 0; first < s.n; first += chunk) psy += "  EQ" + std::to_string(first / chunk) + "(_X);\r\n";
  m.psy = psy + "end;\r\n";
  for (int v = 0; v < s.n; ++v) {
    m.vars.push_back({"IO", "V[" + std::to_string(v) + "]"});
    for (auto [col, coef] : s.a[size_t(v)]) m.incidences.push_back({v, col});
  }
  return m;
}

#ifdef KRV_HAVE_KLU
// The same steps by KLU: residuals, refactor, solve, one Newton step a
// step (the system is linear), every value written as the solver does.
bool KluSteps(const System& s, int steps, const std::string& path, double* last) {
  const int n = s.n;
  std::vector<int> ap(size_t(n) + 1, 0), ai;
  std::vector<double> ax;
  std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(n));
  for (int v = 0; v < n; ++v) {
    cols[size_t(v)].push_back({v, 1.0});
    for (auto [col, coef] : s.a[size_t(v)]) cols[size_t(col)].push_back({v, -coef});
  }
  for (int c = 0; c < n; ++c) {
    std::sort(cols[size_t(c)].begin(), cols[size_t(c)].end());
    for (auto [row, value] : cols[size_t(c)]) {
      ai.push_back(row);
      ax.push_back(value);
    }
    ap[size_t(c) + 1] = int(ai.size());
  }
  klu_common common;
  klu_defaults(&common);
  klu_symbolic* symbolic = klu_analyze(n, ap.data(), ai.data(), &common);
  klu_numeric* numeric = symbolic ? klu_factor(ap.data(), ai.data(), ax.data(), symbolic, &common) : nullptr;
  if (!numeric) return false;
  std::vector<double> x(static_cast<size_t>(n), 0.0), r(static_cast<size_t>(n));
  std::vector<float> rec(static_cast<size_t>(n));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (int jt = 0; jt <= steps; ++jt) {
    for (int v = 0; v < n; ++v) {
      double g = s.c[size_t(v)] * jt;
      for (auto [col, coef] : s.a[size_t(v)]) g += coef * x[size_t(col)];
      r[size_t(v)] = g - x[size_t(v)];
    }
    if (!klu_refactor(ap.data(), ai.data(), ax.data(), symbolic, numeric, &common)) return false;
    if (!klu_solve(symbolic, numeric, n, 1, r.data(), &common)) return false;
    for (int v = 0; v < n; ++v) {
      x[size_t(v)] += r[size_t(v)];
      rec[size_t(v)] = float(x[size_t(v)]);
    }
    if (f) std::fwrite(rec.data(), sizeof(float), rec.size(), f);
  }
  if (f) std::fclose(f);
  *last = x[0];
  klu_free_numeric(&numeric, &common);
  klu_free_symbolic(&symbolic, &common);
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const bool tiny = krv::bench::TinyRun(argc, argv);
  const int n = tiny ? 20 : 10000, steps = tiny ? 5 : 20;
  const System s = MakeSystem(krv::bench::MakeModel(n, n, 4, 0, 2));
  const TestModel m = CoupledModel(s, steps);
  ProblemDir dir(m.name, SolverBuild::kOptimised);
  dir.WriteModel(m.type_lines, m.label, m.psy);
  dir.Write(m.name + ".PRB", ProblemFile(m, m.vars, Ordering::kSequist));
  std::string log;
  if (!dir.Compile(&log)) {
    std::printf("compile failed:\n%s\n", log.c_str());
    return 1;
  }
  std::printf("Sequist's random coupled block, %d variables, %d time steps\n", n, steps);
  const krv::bench::SolverRun r = krv::bench::RunSolver(dir);
  const double solver = r.seconds;
  if (r.status != 0) {
    std::printf("solver failed (%d):\n%s\n", r.status, r.output.c_str());
    return 1;
  }
  for (const char* key : {"Problem ", "Finished:"}) {
    const size_t at = r.output.find(key);
    if (at != std::string::npos) std::printf("  %s\n", r.output.substr(at, r.output.find('\n', at) - at).c_str());
  }
  std::printf("  solver        %9.1f ms   peak memory %ld KiB\n", solver * 1e3, r.peakKiB);
#ifdef KRV_HAVE_KLU
  krv::testing::TempDir yard;
  double last = 0;
  bool ok = true;
  const double klu = krv::bench::BestSeconds(1, [&] { ok = KluSteps(s, steps, yard.File("KLU.REC"), &last); });
  std::printf("  KLU step      %9.1f ms   solver = %6.2f x%s\n", klu * 1e3, solver / klu, ok ? "" : "  (KLU failed!)");
  const double xout = XOutAt(dir.Read(m.name + ".PRB"), 0);
  if (std::abs(xout - last) > 1e-6 * (1 + std::abs(last)))
    std::printf("  (the solver and KLU disagree: V[0] %.12g and %.12g)\n", xout, last);
#else
  std::printf("  KLU step      not available (install libsuitesparse-dev)\n");
#endif
  return 0;
}
