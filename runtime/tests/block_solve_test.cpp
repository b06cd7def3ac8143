// Tests of the solver's block solve: coupled blocks ordered by Sequist, factored and solved by the runtime's units (built with range, overflow and heap checks), sparsely and with a dense finish, against a dense solve of the same system.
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
#include "runtime/tests/dense_lu.h"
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

// Every equation coupled with every variable: a block dense from its
// first column.
System FullyCoupled(int n) {
  Builder b(n, 7);
  for (int e = 0; e < n; ++e)
    for (int v = 0; v < n; ++v) b.Couple(e, v);
  return b.Done(1.0);
}

// `blocks` random coupled blocks of `size`, each followed by a plain
// equation on one of its variables that the next block depends on: blocks
// in a row, each with entries left of it.
System BlocksInARow(int blocks, int size) {
  Builder b(blocks * (size + 1), 6);
  std::mt19937 rng(60);
  for (int k = 0; k < blocks; ++k) {
    const int first = k * (size + 1), plain = first + size;
    for (int v = first; v < plain; ++v) {
      b.Couple(v, first + (v - first + 1) % size);
      for (int c = 0; c < 4; ++c) b.Couple(v, first + int(rng() % unsigned(size)));
      if (k > 0) b.Couple(v, first - 1);
    }
    b.Couple(plain, first + int(rng() % unsigned(size)));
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

// A * x = -g by dense LU factors; empty when a pivot is below 1e-10 of the
// matrix's largest entry.
std::vector<double> DenseSolve(const Ordered& o) {
  DenseLu lu;
  lu.n = o.n;
  lu.a.assign(size_t(o.n) * size_t(o.n), 0.0);
  double big = 0;
  for (auto [r, c, v] : o.entries) {
    lu.a[size_t(r - 1) * size_t(o.n) + size_t(c - 1)] = v;
    big = std::max(big, std::abs(v));
  }
  if (!lu.Factor(1e-10 * big)) return {};
  std::vector<double> x(size_t(o.n));
  for (size_t i = 0; i < x.size(); ++i) x[i] = -o.g[i];
  lu.Solve(x);
  return x;
}

struct ProbeAnswer {
  std::string verdict;             // "solved", the singular block's line or what went wrong
  std::vector<double> first, second;
  std::string output, heap;  // the probe's output and its heap checker's report
};

// The runtime's block solve on the ordered system, through the probe; with
// `denseMin`, blocks are finished densely from that many rows left on
// instead of the solver's own threshold.
ProbeAnswer Probe(const Ordered& o, int denseMin = 0) {
  testing::TempDir dir;
  std::ostringstream in;
  in.precision(17);
  in << o.n << ' ' << o.entries.size() << '\n';
  for (auto [r, c, v] : o.entries) in << r << ' ' << c << ' ' << v << '\n';
  for (double g : o.g) in << g << '\n';
  dir.Write("IN.TXT", in.str());
  ProbeAnswer a;
  const std::string argument = denseMin > 0 ? " " + std::to_string(denseMin) : "";
  const RunResult run =
      RunIn(dir.path(), std::string("HEAPTRC=log=HEAP.TXT '") + KRV_BLOCK_PROBE + "'" + argument + " < IN.TXT");
  a.output = run.output;
  if (dir.Has("HEAP.TXT")) a.heap = dir.Read("HEAP.TXT");
  std::istringstream out(run.output);
  std::getline(out, a.verdict);
  if (a.verdict == "solved") {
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
  Ordered (*make)();
  int denseMin = 0;  // the fewest rows finished densely; 0: the solver's own
};
constexpr int kSparseOnly = 1 << 30;  // more rows than any test's block

class BlockSolve : public ::testing::TestWithParam<Case> {};

TEST_P(BlockSolve, MatchesTheDenseSolveBeforeAndAfterARefactorization) {
  const Ordered o = GetParam().make();
  const std::vector<double> ref = DenseSolve(o);
  ASSERT_FALSE(ref.empty()) << "the test's system is singular";
  const ProbeAnswer a = Probe(o, GetParam().denseMin);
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

// A dense block whose every other diagonal value, in the ordering's
// positions, vanishes: the dense finish must exchange rows, and find each
// later column's diagonal row where the exchanges have put it.
Ordered DenseWithZeroDiagonals() {
  Ordered o = Order(FullyCoupled(70));
  for (auto& [r, c, v] : o.entries)
    if (r == c && r % 2 == 0) v = 0.0;
  return o;
}

// The random blocks' torn columns fill in: factored sparsely to the end, and
// with the dense finish, whose threshold is lowered to reach it with small
// blocks: a border of torn columns wider than a panel of the dense update
// and than the rows it packs at a time, of an odd width; a block dense from
// its first column; one that must be pivoted; and blocks in a row, each
// finished densely, with what the earlier ones contribute.
INSTANTIATE_TEST_SUITE_P(
    Coupled, BlockSolve,
    ::testing::Values(Case{"RingOfCells", [] { return Order(RingOfCells(40)); }},
                      Case{"RingOfRings", [] { return Order(RingOfRings(6, 7)); }},
                      Case{"ManyTornColumns", [] { return Order(RandomBlock(300, 4, 3)); }, kSparseOnly},
                      Case{"ManyTornColumnsSparse", [] { return Order(RandomBlock(500, 1, 4)); }, kSparseOnly},
                      Case{"ZeroDiagonalsPivoted", [] { return Order(RingWithZeroDiagonals()); }},
                      Case{"DenseFinishOfABorder", [] { return Order(RandomBlock(803, 4, 5)); }, 8},
                      Case{"DenseFromTheFirstColumn", [] { return Order(FullyCoupled(61)); }, 4},
                      Case{"DenseFinishPivoted", DenseWithZeroDiagonals, 4},
                      Case{"DenseFinishInEveryBlock", [] { return Order(BlocksInARow(3, 120)); }, 8}),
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
  EXPECT_EQ(a.verdict, "singular 1: 5 equations at positions 2 to 6") << a.output;
  EXPECT_NE(a.heap.find("\n0 unfreed memory blocks"), std::string::npos) << a.heap;
}

// A dense block whose last equation is the sum of two others, after a
// regular equation: the same block and positions are reported whether
// it is factored sparsely or its dependence is found in the dense finish.
TEST(BlockSolveSingular, ADependentEquationIsTheSameBlockSparseOrDense) {
  System s = FullyCoupled(13);
  s.a[{0, 0}] = 2.0;  // a block of its own, solved first
  for (int v = 1; v < 13; ++v) {
    s.a.erase({0, v});
    s.a[{12, v}] = s.a[{1, v}] + s.a[{2, v}];
  }
  const Ordered o = Order(s);
  for (int denseMin : {0, 4}) {
    const ProbeAnswer a = Probe(o, denseMin);
    EXPECT_EQ(a.verdict, "singular 1: 12 equations at positions 2 to 13") << "dense from " << denseMin << " rows\n"
                                                                         << a.output;
    EXPECT_NE(a.heap.find("\n0 unfreed memory blocks"), std::string::npos) << a.heap;
  }
}

// The same through a compiled solver: a loop of three equations whose gain
// is one (A = C + 1, B = A, C = B) stops the run with its message.
TEST(BlockSolveSingular, TheSolverStopsOnASingularCoupledBlock) {
  TestModel m;
  m.name = "LOOP1";
  m.label = ">12-10-2026 10: 9: 0 LOOP1";
  m.type_lines = {"  _SYSTEM=RECORD", "     A,B,C:XVR;", "  END;"};
  m.psy = UserProcs("  TSTART:=0; TEND:=1; TSTEP:=1;\r\n") +
          CrLf({"PROCEDURE  SYSTEMMC(VAR _X:_SYSTEM);", "begin", "  IF _BS OR _X.C.D THEN _X.A.O:=_X.C.I+1;",
                "  IF _BS OR _X.A.D THEN _X.B.O:=_X.A.I;", "  IF _BS OR _X.B.D THEN _X.C.O:=_X.B.I;", "end;"});
  m.vars = {{"IO", "A"}, {"IO", "B"}, {"IO", "C"}};
  m.incidences = {{0, 2}, {1, 0}, {2, 1}};
  const Outcome o = Solve(Compiled(m), ProblemFile(m, m.vars, Ordering::kSequist));
  EXPECT_EQ(o.run.status, 2) << o.run.output;
  EXPECT_NE(o.run.output.find("Singular block of 3 equations at positions 1 to 3 (first: the equation of "),
            std::string::npos)
      << o.run.output;
  EXPECT_NE(o.run.output.find(" at _JT=0, "), std::string::npos) << o.run.output;
}

// A dense block through a compiled solver at the solver's own threshold
// (forty rows are past it): each variable equal to the one before it, a
// loop of gain one, and written with every other variable times zero, so
// that the block is dense and its dependence is found in the dense finish.
// The values are exact (finite differences of sums at 0 and 1), so the
// last pivot vanishes; the run stops with the block's message.
TEST(BlockSolveSingular, TheSolverStopsOnASingularDenseBlock) {
  const int n = 40;
  TestModel m;
  m.name = "DLOOP";
  m.label = ">12-10-2026 10: 9: 0 DLOOP";
  m.type_lines = {"  _SYSTEM=RECORD", "     V:ARRAY[0.." + std::to_string(n - 1) + "]OF XVR;", "  END;"};
  std::string psy =
      UserProcs("  TSTART:=0; TEND:=1; TSTEP:=1;\r\n") + CrLf({"PROCEDURE  SYSTEMMC(VAR _X:_SYSTEM);", "begin"});
  auto var = [](int v) { return "_X.V[" + std::to_string(v) + "]"; };
  for (int v = 0; v < n; ++v) {
    const int before = (v + n - 1) % n;
    std::string guard = "  IF _BS", sum = var(before) + ".I";
    for (int u = 0; u < n; ++u) {
      if (u == v) continue;
      guard += " OR " + var(u) + ".D";
      if (u != before) sum += "+0*" + var(u) + ".I";
      m.incidences.push_back({v, u});
    }
    psy += guard + " THEN " + var(v) + ".O:=" + sum + ";\r\n";
    m.vars.push_back({"IO", "V[" + std::to_string(v) + "]", v == 0 ? 1.0 : 0.0});
  }
  m.psy = psy + "end;\r\n";
  const Outcome o = Solve(Compiled(m), ProblemFile(m, m.vars, Ordering::kSequist));
  EXPECT_EQ(o.run.status, 2) << o.run.output;
  EXPECT_NE(o.run.output.find("Singular block of 40 equations at positions 1 to 40 (first: the equation of "),
            std::string::npos)
      << o.run.output;
}

}  // namespace
}  // namespace krv::rt
