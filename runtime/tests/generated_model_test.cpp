// The road test's own parts: the generator's models and the plain integration, checked without the road.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "runtime/tests/generated_model.h"
#include "runtime/tests/model_generator.h"
#include "runtime/tests/plain_integration.h"

namespace krv::rt::gen {
namespace {

PlainTerm T(double coef, int var, Shape shape = Shape::kLinear) { return {coef, shape, {var}}; }

// A tank X' = F - 0.5 X (F held at 1, X from 0.25), its outflow Q = 0.5 X
// computed only, the derivative D of X, and a fixing pair: U moved until
// Z = 2U + X holds its X in, 3. Implicit Euler, step 0.5, four steps.
PlainModel Tank() {
  PlainModel m;
  m.names = {"_X.F", "_X.X", "_X.DX", "_X.Q", "_X.D", "_X.U", "_X.Z"};
  m.roles = {"I*", "IO", "IO", "*O", "*O", "IC", "CO"};
  using E = PlainEquation;
  m.equations = {{E::kInteg, 1, 2},
                 {E::kFormula, 2, -1, 0, {T(1, 0), T(-0.5, 1)}},
                 {E::kFormula, 3, -1, 0, {T(0.5, 1)}},
                 {E::kDeriv, 4, 1},
                 {E::kFix, 5, 6},
                 {E::kFormula, 6, -1, 0, {T(2, 5), T(1, 1)}}};
  m.tstep = 0.5;
  m.steps = 4;
  return m;
}

TEST(PlainIntegration, FollowsImplicitEulerExactly) {
  const PlainModel m = Tank();
  const std::vector<double> xin = {1, 0.25, 0, 0, 0, 0, 3};
  const PlainTrajectory p = IntegratePlain(m, xin);
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.values.size(), 5u);
  double x = 0.25, last = 0.25;
  for (int n = 0; n <= 4; ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    if (n > 0) x = (x + 0.5 * 1) / (1 + 0.5 * 0.5);
    const std::vector<double>& v = p.values[size_t(n)];
    EXPECT_DOUBLE_EQ(p.times[size_t(n)], 0.5 * n);
    EXPECT_EQ(v[0], 1);
    EXPECT_NEAR(v[1], x, 1e-14);
    EXPECT_NEAR(v[2], 1 - 0.5 * x, 1e-14);
    EXPECT_NEAR(v[3], 0.5 * x, 1e-14);
    EXPECT_NEAR(v[4], n == 0 ? 0 : (x - last) / 0.5, 1e-13);
    EXPECT_NEAR(v[5], (3 - x) / 2, 1e-14);
    EXPECT_NEAR(v[6], 3, 1e-14);
    last = x;
  }
}

// The bound follows from NEWTONTOL: a held variable has none; at step 0
// the integrated one depends on its own row alone, twice its allowance
// (its scale 1); a solved one's bound is a few tolerances and grows as
// the integration carries the steps' bounds on; a tenfold tolerance gives
// a tenfold bound.
TEST(PlainIntegration, BoundsFollowFromTheTolerance) {
  PlainModel m = Tank();
  const std::vector<double> xin = {1, 0.25, 0, 0, 0, 0, 3};
  const PlainTrajectory p = IntegratePlain(m, xin);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.bounds[0][0], 0);
  EXPECT_NEAR(p.bounds[0][1], 2 * m.newtonTol, 1e-12);
  for (int k : {1, 2, 5}) {
    EXPECT_GT(p.bounds[4][size_t(k)], m.newtonTol) << k;
    EXPECT_LT(p.bounds[4][size_t(k)], 100 * m.newtonTol) << k;
  }
  EXPECT_GT(p.bounds[4][1], p.bounds[1][1]);
  m.newtonTol *= 10;
  const PlainTrajectory loose = IntegratePlain(m, xin);
  EXPECT_NEAR(loose.bounds[4][1] / p.bounds[4][1], 10, 0.1);
}

// Rings of two equations, solved to the last digits whatever the start.
// In the second, Newton's first step takes A from 10.84 across 0 to about
// -4.2: a line search that weighed each residual by its value as the step
// moved it found every step length worse and stalled.
TEST(PlainIntegration, SolvesNonlinearRings) {
  using E = PlainEquation;
  struct Ring {
    double ca, cb;
    PlainTerm a1, a2, b1, b2;
    std::vector<std::vector<double>> starts;
  };
  const Ring rings[] = {
      {1, -0.5, T(0.8, 1, Shape::kSin), T(0, 0), T(0.9, 0, Shape::kArctan), T(0, 1), {{0, 0}, {40, -40}, {-300, 300}}},
      {-4.36, 1.97, T(-0.32, 0, Shape::kCos), T(0.016, 1, Shape::kArctan), T(-0.066, 0, Shape::kHypot),
       T(-0.26, 1, Shape::kSin), {{10.84, 52.88}}},
  };
  for (const Ring& r : rings)
    for (const std::vector<double>& start : r.starts) {
      SCOPED_TRACE("start " + std::to_string(start[0]) + ", " + std::to_string(start[1]));
      PlainModel m;
      m.names = {"_X.A", "_X.B"};
      m.roles = {"IO", "IO"};
      m.equations = {{E::kFormula, 0, -1, r.ca, {r.a1, r.a2}}, {E::kFormula, 1, -1, r.cb, {r.b1, r.b2}}};
      m.steps = 0;
      const PlainTrajectory p = IntegratePlain(m, start);
      ASSERT_EQ(p.error, "");
      const std::vector<double>& x = p.values[0];
      auto value = [&](const PlainTerm& t) { return t.coef * ShapeValue(t.shape, x[size_t(t.vars[0])]); };
      EXPECT_NEAR(x[0], r.ca + value(r.a1) + value(r.a2), 1e-15 * (1 + std::abs(x[0])));
      EXPECT_NEAR(x[1], r.cb + value(r.b1) + value(r.b2), 1e-15 * (1 + std::abs(x[1])));
    }
}

// The same seed makes the same model; every model expands within the
// size the plain integration's dense algebra takes; and over a few
// hundred seeds every feature of the language that the road test stands
// for appears.
TEST(ModelGenerator, SeedsMakeTheSameModelsAndCoverTheLanguage) {
  std::map<std::string, int> seen;
  std::set<size_t> internals;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const GeneratedModel m = GenerateModel(seed);
    ASSERT_EQ(WriteQtl(m), WriteQtl(GenerateModel(seed)));
    const Expansion e = Expand(m);
    ASSERT_EQ(e.error, "");
    EXPECT_LE(e.plain.names.size(), size_t(kMaxVariables));
    std::set<std::string> has;
    for (const GroupDef& g : m.groups) has.insert(g.rec ? "GROUPREC" : "GROUPSEC");
    for (const TypeDef& t : m.types)
      if (t.section && t.group < 0) has.insert("SECTION");
    for (const EqProc& p : m.eqprocs) {
      int in = 0, out = 0;
      std::set<int> sizes;
      for (const EqParam& q : p.params) {
        in += q.mode == EqParam::kIn;
        out += q.mode == EqParam::kOut;
        if (q.mode != EqParam::kValue && m.types[size_t(q.type)].varLength)
          sizes.insert(FindVarrayPath(m, q.type).group);
      }
      if (p.xdx) has.insert("XDXPROC");
      if (in == 9) has.insert("nine VARIN");
      if (out >= 3) has.insert("three VAROT");
      if (sizes.size() >= 2) has.insert("two size identifiers");
    }
    for (const MprocDef& d : m.mprocs) {
      size_t own = 0;
      for (const LocalDecl& l : d.locals)
        if (m.types[size_t(l.type)].varLength) own += l.names.size();
      if (!d.system) internals.insert(own);
      if (!d.system && d.modid.empty()) has.insert("MPROC without MODID");
      for (const Statement& st : d.body)
        for (const Call& c : st.calls) {
          if (c.builtin == Builtin::kInteg) has.insert("QTLINTEG");
          if (c.builtin == Builtin::kDeriv) has.insert("QTLDERIV");
          if (c.builtin == Builtin::kFix) has.insert("QTLFIX");
          if (st.loop && st.calls.size() > 1) has.insert("MFOR BEGIN .. END");
          if (st.loop && st.loop->sizeGroup >= 0 && st.loop->end < 0) has.insert("MFOR to the size less one");
          if (st.loop && !st.loop->endConstant.empty()) has.insert("MFOR to a directive constant");
          if (c.mproc < 0) continue;
          if (!d.system) has.insert("MPROC calling an MPROC");
          for (const LocalDecl& l : m.mprocs[size_t(c.mproc)].locals)
            if (st.loop && m.types[size_t(l.type)].varLength) has.insert("internals in an MFOR");
        }
    }
    if (!m.drives.empty()) has.insert("ADDSET");
    if (!m.globals.empty()) has.insert("PARSET");
    if (m.newtonTol) has.insert("NEWTONTOL");
    for (const std::string& f : has) ++seen[f];
  }
  for (const char* feature :
       {"GROUPREC", "GROUPSEC", "SECTION", "XDXPROC", "nine VARIN", "three VAROT", "two size identifiers",
        "MPROC without MODID", "QTLINTEG", "QTLDERIV", "QTLFIX", "MFOR BEGIN .. END", "MFOR to the size less one",
        "MFOR to a directive constant", "MPROC calling an MPROC", "internals in an MFOR", "ADDSET", "PARSET",
        "NEWTONTOL"})
    EXPECT_GE(seen[feature], 3) << feature;
  for (size_t n = 1; n <= 6; ++n) EXPECT_TRUE(internals.count(n)) << n << " internals";
}

// A recycle: SYSTEM's train reads, in its first call, a stream that its
// last call computes.
TEST(ModelGenerator, TrainsRecycleTheirLastStream) {
  int recycles = 0;
  for (uint64_t seed = 1; seed <= 50; ++seed) {
    const GeneratedModel m = GenerateModel(seed);
    const Expansion e = Expand(m);
    // A loop in the incidences through a variable SYSTEM declares.
    std::set<std::string> declared;
    for (const LocalDecl& l : m.mprocs.back().locals)
      for (const std::string& n : l.names) declared.insert("_X." + n);
    std::map<int, std::vector<int>> readers;
    for (const PlainIncidence& i : e.plain.incidences) readers[i.in].push_back(i.out);
    for (size_t start = 0; start < e.plain.names.size(); ++start) {
      const std::string& name = e.plain.names[start];
      if (!declared.count(name.substr(0, name.find_first_of(".[", 3)))) continue;
      std::set<int> reached;
      std::vector<int> todo = readers[int(start)];
      bool back = false;
      while (!todo.empty() && !back) {
        const int v = todo.back();
        todo.pop_back();
        back = v == int(start);
        if (reached.insert(v).second) todo.insert(todo.end(), readers[v].begin(), readers[v].end());
      }
      if (back) {
        ++recycles;
        break;
      }
    }
  }
  EXPECT_GE(recycles, 20);
}

}  // namespace
}  // namespace krv::rt::gen
