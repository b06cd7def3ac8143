// Tests of the solver's block solve: coupled blocks ordered by Sequist, factored and solved by the runtime's units (built with range, overflow and heap checks), against a dense solve of the same system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "preprocessor/log_writer.h"
#include "runtime/tests/solver_harness.h"
#include "runtime/tests/test_models.h"
#include "sequencer/order_jacobian.h"
#include "testing/temp_dir.h"

namespace krv::rt {
namespace {

// A square system by equations: equation e's coefficient of variable v.
// Every variable has its own equation (the same number), as in a model.
struct System {
  int n = 0;
  std::map<std::pair<int, int>, double> a;  // (equation, variable) -> value
  std::vector<double> g;                    // residual of each equation
};

// Builds a system on a pattern: each equation's own variable with a
// diagonal value (`diag` times a random factor), the couplings with
// random values whose sum stays below one in size.
class Builder {
 public:
  Builder(int n, unsigned seed) : rng_(seed) {
    s_.n = n;
    s_.g.resize(size_t(n));
    for (int v = 0; v < n; ++v) s_.g[size_t(v)] = Unit();
  }
  void Couple(int equation, int variable) {
    if (equation != variable) deps_[equation].push_back(variable);
  }
  System Done(double diag) {
    for (int e = 0; e < s_.n; ++e) {
      const auto& vars = deps_[e];
      for (int v : vars) s_.a[{e, v}] = 0.9 * Unit() / double(vars.size());
      s_.a[{e, e}] = diag * (1.0 + 0.25 * Unit());
    }
    return s_;
  }

 private:
  double Unit() { return std::uniform_real_distribution<double>(-1.0, 1.0)(rng_); }
  System s_;
  std::map<int, std::vector<int>> deps_;
  std::mt19937 rng_;
};

// n cells in a row of small cycles (outflow from the level, net flow from
// the two outflows, level from the net flow), closed by one recycle into
// the first, with a feed computed before the ring.
System RingOfCells(int cells) {
  const int n = 3 * cells + 1, feed = 3 * cells;
  Builder b(n, 1);
  auto q = [](int j) { return 3 * j; };
  auto level = [](int j) { return 3 * j + 1; };
  auto net = [](int j) { return 3 * j + 2; };
  for (int j = 0; j < cells; ++j) {
    b.Couple(q(j), level(j));
    b.Couple(level(j), net(j));
    b.Couple(net(j), q(j));
    b.Couple(net(j), j == 0 ? q(cells - 1) : q(j - 1));
  }
  b.Couple(net(0), feed);
  return b.Done(1.0);
}

// `rings` rings of `size` variables, each fed by the one before it and the
// first by the last: a ring of rings, one block.
System RingOfRings(int rings, int size) {
  Builder b(rings * size, 2);
  for (int r = 0; r < rings; ++r)
    for (int k = 0; k < size; ++k) {
      const int v = r * size + k;
      b.Couple(v, r * size + (k + size - 1) % size);
      if (k == 0) b.Couple(v, ((r + rings - 1) % rings) * size + size - 1);
    }
  return b.Done(1.0);
}

// One random strongly coupled block, as the sequencer's benchmark makes
// them: a cycle through all and `perRow` random couplings a row; it is
// torn in many places.
System RandomBlock(int n, int perRow, unsigned seed) {
  Builder b(n, seed);
  std::mt19937 rng(seed + 100);
  for (int v = 0; v < n; ++v) {
    b.Couple(v, (v + 1) % n);
    for (int k = 0; k < perRow; ++k) b.Couple(v, int(rng() % unsigned(n)));
  }
  return b.Done(1.0);
}

// Ordered as Sequist orders it: (row position, column position, value),
// 1-based, and the residuals by row position.
struct Ordered {
  int n = 0;
  std::vector<std::tuple<int, int, double>> entries;
  std::vector<double> g;
};

Ordered Order(const System& s) {
  std::vector<int> rows, cols;
  for (const auto& [ev, value] : s.a) {
    rows.push_back(ev.first + 1);
    cols.push_back(ev.second + 1);
  }
  pp::LogWriter log;
  const seq::JacobianOrder order = seq::OrderJacobian(s.n, rows, cols, log);
  EXPECT_FALSE(order.singular);
  Ordered o;
  o.n = s.n;
  o.g.resize(size_t(s.n));
  for (const auto& [ev, value] : s.a) {
    const int row = order.RowPosition[size_t(ev.first) + 1];
    const int col = order.RowPosition[size_t(order.MatchedRow[size_t(ev.second) + 1])];
    o.entries.push_back({row, col, value});
  }
  for (int e = 0; e < s.n; ++e) o.g[size_t(order.RowPosition[size_t(e) + 1]) - 1] = s.g[size_t(e)];
  return o;
}

// A * x = -g by Gaussian elimination with partial pivoting; empty when a
// pivot is below 1e-10 of the matrix's largest entry.
std::vector<double> DenseSolve(const Ordered& o) {
  const size_t n = size_t(o.n);
  std::vector<double> m(n * n, 0.0), x(n);
  double big = 0;
  for (auto [r, c, v] : o.entries) {
    m[size_t(r - 1) * n + size_t(c - 1)] = v;
    big = std::max(big, std::abs(v));
  }
  for (size_t i = 0; i < n; ++i) x[i] = -o.g[i];
  for (size_t j = 0; j < n; ++j) {
    size_t p = j;
    for (size_t i = j + 1; i < n; ++i)
      if (std::abs(m[i * n + j]) > std::abs(m[p * n + j])) p = i;
    if (std::abs(m[p * n + j]) <= 1e-10 * big) return {};
    if (p != j) {
      for (size_t k = 0; k < n; ++k) std::swap(m[j * n + k], m[p * n + k]);
      std::swap(x[j], x[p]);
    }
    for (size_t i = j + 1; i < n; ++i) {
      const double f = m[i * n + j] / m[j * n + j];
      if (f == 0) continue;
      for (size_t k = j; k < n; ++k) m[i * n + k] -= f * m[j * n + k];
      x[i] -= f * x[j];
    }
  }
  for (size_t j = n; j-- > 0;) {
    double t = x[j];
    for (size_t k = j + 1; k < n; ++k) t -= m[j * n + k] * x[k];
    x[j] = t / m[j * n + j];
  }
  return x;
}

struct ProbeAnswer {
  std::string verdict;             // "solved", "singular B" or what went wrong
  std::vector<double> first, second;
  std::string output, heap;  // the probe's output and its heap checker's report
};

// The runtime's block solve on the ordered system, through the probe.
ProbeAnswer Probe(const Ordered& o) {
  testing::TempDir dir;
  std::ostringstream in;
  in.precision(17);
  in << o.n << ' ' << o.entries.size() << '\n';
  for (auto [r, c, v] : o.entries) in << r << ' ' << c << ' ' << v << '\n';
  for (double g : o.g) in << g << '\n';
  dir.Write("IN.TXT", in.str());
  ProbeAnswer a;
  const RunResult run =
      RunIn(dir.path(), std::string("HEAPTRC=log=HEAP.TXT '") + KRV_BLOCK_PROBE + "' < IN.TXT");
  a.output = run.output;
  if (dir.Has("HEAP.TXT")) a.heap = dir.Read("HEAP.TXT");
  std::istringstream out(run.output);
  std::string word;
  out >> word;
  a.verdict = word;
  if (word == "singular") {
    out >> word;
    a.verdict += " " + word;
  } else if (word == "solved") {
    a.first.resize(size_t(o.n));
    a.second.resize(size_t(o.n));
    for (double& x : a.first) out >> x;
    for (double& x : a.second) out >> x;
  }
  if (run.status != 0) a.verdict = "status " + std::to_string(run.status);
  return a;
}

struct Case {
  const char* name;
  System (*make)();
};

class BlockSolve : public ::testing::TestWithParam<Case> {};

TEST_P(BlockSolve, MatchesTheDenseSolveBeforeAndAfterARefactorization) {
  const System s = GetParam().make();
  const Ordered o = Order(s);
  const std::vector<double> ref = DenseSolve(o);
  ASSERT_FALSE(ref.empty()) << "the test's system is singular";
  const ProbeAnswer a = Probe(o);
  ASSERT_EQ(a.verdict, "solved") << a.output;
  double scale = 1;
  for (double x : ref) scale = std::max(scale, std::abs(x));
  for (size_t k = 0; k < ref.size(); ++k) {
    EXPECT_NEAR(a.first[k], ref[k], 1e-10 * scale) << "position " << k + 1;
    EXPECT_NEAR(a.second[k], ref[k] / 2, 1e-10 * scale) << "position " << k + 1 << ", refactored";
  }
  EXPECT_NE(a.heap.find("\n0 unfreed memory blocks"), std::string::npos) << a.heap;
}

// Where the substitution's own pivot is zero the rows must be exchanged:
// a ring whose every other diagonal value vanishes, yet regular.
System RingWithZeroDiagonals() {
  System s = RingOfRings(3, 5);
  for (int v = 0; v < s.n; v += 2) s.a[{v, v}] = 0.0;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Coupled, BlockSolve,
    ::testing::Values(Case{"RingOfCells", [] { return RingOfCells(40); }},
                      Case{"RingOfRings", [] { return RingOfRings(6, 7); }},
                      Case{"ManyTornColumns", [] { return RandomBlock(300, 4, 3); }},
                      Case{"ManyTornColumnsSparse", [] { return RandomBlock(500, 1, 4); }},
                      Case{"ZeroDiagonalsPivoted", RingWithZeroDiagonals}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A ring whose loop gain is exactly one (each variable equal to the one
// before it) has no solution: its block is reported, after a regular
// block before it.
TEST(BlockSolveSingular, ALoopOfGainOneIsTheSingularBlock) {
  System s;
  s.n = 6;
  s.g.assign(6, 1.0);
  s.a[{0, 0}] = 2.0;  // a block of its own, solved first
  for (int v = 1; v < 6; ++v) {
    s.a[{v, v}] = 1.0;
    s.a[{v, v == 1 ? 5 : v - 1}] = -1.0;
    s.a[{v, 0}] = 0.5;
  }
  const ProbeAnswer a = Probe(Order(s));
  EXPECT_EQ(a.verdict, "singular 1") << a.output;
  EXPECT_NE(a.heap.find("\n0 unfreed memory blocks"), std::string::npos) << a.heap;
}

// The same through a compiled solver: a loop of three equations whose gain
// is one (A = C + 1, B = A, C = B) stops the run with its message.
TEST(BlockSolveSingular, TheSolverStopsOnASingularCoupledBlock) {
  TestModel m;
  m.name = "LOOP1";
  m.label = ">12-10-2026 10: 9: 0 LOOP1";
  m.type_lines = {"  _SYSTEM=RECORD", "     A,B,C:XVR;", "  END;"};
  std::string psy;
  for (const char* proc : {"PARSET", "SETUP", "REPORT", "ADDSET", "USERBPR"})
    psy += "procedure " + std::string(proc) + ";\r\nbegin\r\nend;\r\n";
  m.psy = psy + CrLf({"procedure TIMESET;", "begin", "  TSTART:=0; TEND:=1; TSTEP:=1;", "end;",
                      "PROCEDURE  SYSTEMMC(VAR _X:_SYSTEM);", "begin",
                      "  IF _BS OR _X.C.D THEN _X.A.O:=_X.C.I+1;", "  IF _BS OR _X.A.D THEN _X.B.O:=_X.A.I;",
                      "  IF _BS OR _X.B.D THEN _X.C.O:=_X.B.I;", "end;"});
  m.vars = {{"IO", "A"}, {"IO", "B"}, {"IO", "C"}};
  m.incidences = {{0, 2}, {1, 0}, {2, 1}};
  const Outcome o = Solve(Compiled(m), ProblemFile(m, m.vars, Ordering::kSequist));
  EXPECT_EQ(o.run.status, 2) << o.run.output;
  EXPECT_NE(o.run.output.find("Singular block of 3 equations at positions 1 to 3 (first: the equation of "),
            std::string::npos)
      << o.run.output;
  EXPECT_NE(o.run.output.find(" at _JT=0, "), std::string::npos) << o.run.output;
}

}  // namespace
}  // namespace krv::rt
