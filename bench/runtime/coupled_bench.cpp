// Benchmark: the solver on Sequist's random strongly coupled block (the
// sequencer benchmark's model, 10,000 variables in one block, thousands of
// torn columns), written as a linear model whose right-hand side moves with
// time, beside SuiteSparse KLU doing the solver's work on the same system
// (as many factorizations and solves as the solver did, counted from its
// run), where its development files are installed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/runtime/aim.h"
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
using krv::bench::Aim;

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

// The work a run did, from its last line: records, runs of the whole model
// and Jacobians (each one factorization). On this linear model each time
// step runs the model once for its residuals and once after each solve (a
// full step never needs halving, nor does a kept Jacobian fail), so the
// solves are the runs less the records. False when the line is missing.
struct Work {
  int records = 0, runs = 0, factorizations = 0, solves = 0;
};

bool WorkDone(const std::string& output, Work* w) {
  const size_t at = output.find("Finished: ");
  const size_t runs = output.find("; ", at);
  if (at == std::string::npos || runs == std::string::npos ||
      std::sscanf(output.c_str() + at, "Finished: %d records", &w->records) != 1 ||
      std::sscanf(output.c_str() + runs, "; %d runs of the whole model, %d Jacobians", &w->runs,
                  &w->factorizations) != 2)
    return false;
  w->solves = w->runs - w->records;
  return true;
}

#ifdef KRV_HAVE_KLU
// The solver's work by KLU: the Jacobian analysed once and factored
// `w.factorizations` times (the first a factorization, the others
// refactorizations), `w.solves` Newton steps from the residuals at the
// current values, both spread over the time steps as evenly as they go,
// and every value written a step as the solver does.
bool KluSteps(const System& s, const Work& w, const std::string& path, double* last) {
  const int n = s.n, steps = w.records;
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
  klu_numeric* numeric = nullptr;
  std::vector<double> x(static_cast<size_t>(n), 0.0), r(static_cast<size_t>(n));
  std::vector<float> rec(static_cast<size_t>(n));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = symbolic != nullptr;
  // Step jt takes the factorizations and solves due by its end, rounded up
  // so that the first step factors before it solves.
  auto due = [steps](int count, int jt) { return int(((long long)count * (jt + 1) + steps - 1) / steps); };
  for (int jt = 0, factored = 0, solved = 0; ok && jt < steps; ++jt) {
    for (; ok && factored < due(w.factorizations, jt); ++factored)
      ok = numeric ? klu_refactor(ap.data(), ai.data(), ax.data(), symbolic, numeric, &common)
                   : (numeric = klu_factor(ap.data(), ai.data(), ax.data(), symbolic, &common)) != nullptr;
    for (; ok && solved < due(w.solves, jt); ++solved) {
      for (int v = 0; v < n; ++v) {
        double g = s.c[size_t(v)] * jt;
        for (auto [col, coef] : s.a[size_t(v)]) g += coef * x[size_t(col)];
        r[size_t(v)] = g - x[size_t(v)];
      }
      ok = numeric && klu_solve(symbolic, numeric, n, 1, r.data(), &common);
      for (int v = 0; v < n; ++v) x[size_t(v)] += r[size_t(v)];
    }
    for (int v = 0; v < n; ++v) rec[size_t(v)] = float(x[size_t(v)]);
    if (f) std::fwrite(rec.data(), sizeof(float), rec.size(), f);
  }
  if (f) std::fclose(f);
  *last = x[0];
  if (numeric) klu_free_numeric(&numeric, &common);
  if (symbolic) klu_free_symbolic(&symbolic, &common);
  return ok;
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
  Work w;
  if (r.status != 0 || !WorkDone(r.output, &w)) {
    std::printf("solver failed (%d):\n%s\n", r.status, r.output.c_str());
    return 1;
  }
  int torn = 0;
  for (const char* key : {"Problem ", "Finished:"}) krv::bench::PrintLineFrom(r.output, key);
  const size_t blocks = r.output.find(" blocks, ");
  if (blocks != std::string::npos) std::sscanf(r.output.c_str() + blocks, " blocks, %d torn", &torn);
  std::printf("  solver        %9.1f ms   peak memory %ld KiB; %d factorizations and %d solves\n", r.seconds * 1e3,
              r.peakKiB, w.factorizations, w.solves);
#ifdef KRV_HAVE_KLU
  krv::testing::TempDir yard;
  double last = 0;
  bool ok = true;
  const double klu = krv::bench::BestSeconds(1, [&] { ok = KluSteps(s, w, yard.File("KLU.REC"), &last); });
  std::printf("  KLU, the same %9.1f ms   solver = %6.2f x%s\n", klu * 1e3, r.seconds / klu,
              ok ? "" : "  (KLU failed!)");
  const double xout = XOutAt(dir.Read(m.name + ".PRB"), 0);
  if (std::abs(xout - last) > 1e-6 * (1 + std::abs(last)))
    std::printf("  (the solver and KLU disagree: V[0] %.12g and %.12g)\n", xout, last);
#else
  std::printf("  KLU           not available (install libsuitesparse-dev)\n");
#endif
  if (tiny) return 0;
  // The torn system the block was once solved through: a dense square of
  // its torn columns, a value each.
  const double tornKiB = double(torn) * double(torn) * sizeof(double) / 1024.0;
  std::printf("\nAims:\n");
#ifdef KRV_HAVE_KLU
  Aim("solver / KLU doing the same", r.seconds / klu, 1.0, " x");
#endif
  Aim("peak memory / a dense square of the torn columns", double(r.peakKiB) / tornKiB, 1.0, " x");
  return 0;
}
