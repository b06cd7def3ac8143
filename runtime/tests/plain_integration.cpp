// Test helper: a model's scalar equations integrated in C++ by implicit Euler, each step solved by dense Newton, with how far the solver may lie from it.
#include "runtime/tests/plain_integration.h"

#include <algorithm>
#include <cmath>

#include "runtime/tests/dense_lu.h"

namespace krv::rt::gen {

namespace {

class Stepper {
 public:
  Stepper(const PlainModel& m, const std::vector<double>& xin) : m_(m), xin_(xin) {
    const size_t n = m.names.size();
    unknown_.assign(n, -1);
    for (const PlainEquation& e : m.equations) {
      // A fixing pair's equation is its moved variable's (out).
      unknown_[size_t(e.out)] = int(rows_.size());
      rows_.push_back(&e);
      vars_.push_back(e.out);
    }
  }

  std::string Step(int jt, double h, std::vector<double>& x, const std::vector<double>& prev, const std::vector<double>& ePrev,
                   std::vector<double>& e);

 private:
  // Residual F of row r in the solver's orientation (what the equation
  // gives minus the value held).
  double Residual(size_t r, const std::vector<double>& x, const std::vector<double>& prev, double h) const;
  void Jacobian(const std::vector<double>& x, double h, std::vector<double>& jac) const;

  const PlainModel& m_;
  const std::vector<double>& xin_;
  std::vector<int> unknown_;
  std::vector<const PlainEquation*> rows_;
  std::vector<int> vars_;
};

double Value(const PlainTerm& t, const std::vector<double>& x) {
  double s = 0;
  for (int v : t.vars) s += ShapeValue(t.shape, x[size_t(v)]);
  return t.vars.size() > 1 ? t.coef * s / double(t.vars.size()) : t.coef * s;
}

double Stepper::Residual(size_t r, const std::vector<double>& x, const std::vector<double>& prev, double h) const {
  const PlainEquation& e = *rows_[r];
  switch (e.kind) {
    case PlainEquation::kFormula: {
      double v = e.constant;
      for (const PlainTerm& t : e.terms) v += Value(t, x);
      return v - x[size_t(e.out)];
    }
    case PlainEquation::kInteg: return prev[size_t(e.out)] + h * x[size_t(e.in)] - x[size_t(e.out)];
    case PlainEquation::kDeriv:
      return (h > 0 ? (x[size_t(e.in)] - prev[size_t(e.in)]) / h : 0.0) - x[size_t(e.out)];
    case PlainEquation::kFix: return x[size_t(e.in)] - xin_[size_t(e.in)];
  }
  return 0;
}

void Stepper::Jacobian(const std::vector<double>& x, double h, std::vector<double>& jac) const {
  const size_t n = rows_.size();
  jac.assign(n * n, 0.0);
  auto add = [&](size_t r, int var, double d) {
    const int c = unknown_[size_t(var)];
    if (c >= 0) jac[r * n + size_t(c)] += d;
  };
  for (size_t r = 0; r < n; ++r) {
    const PlainEquation& e = *rows_[r];
    switch (e.kind) {
      case PlainEquation::kFormula:
        add(r, e.out, -1);
        for (const PlainTerm& t : e.terms)
          for (int v : t.vars) add(r, v, t.coef * ShapeSlope(t.shape, x[size_t(v)]) / double(t.vars.size()));
        break;
      case PlainEquation::kInteg:
        add(r, e.out, -1);
        add(r, e.in, h);
        break;
      case PlainEquation::kDeriv:
        add(r, e.out, -1);
        if (h > 0) add(r, e.in, 1 / h);
        break;
      case PlainEquation::kFix: add(r, e.in, 1); break;
    }
  }
}

std::string Stepper::Step(int jt, double h, std::vector<double>& x, const std::vector<double>& prev,
                          const std::vector<double>& ePrev, std::vector<double>& e) {
  const size_t n = rows_.size();
  std::vector<double> f(n), jac, weight(n);
  // The largest residual, each weighted by its row's scale at the start of
  // the iteration (fixed while the step is halved, so that Newton's step
  // always makes it smaller when short enough).
  auto norm = [&](const std::vector<double>& at) {
    double worst = 0;
    for (size_t r = 0; r < n; ++r) {
      f[r] = Residual(r, at, prev, h);
      worst = std::max(worst, std::abs(f[r]) * weight[r]);
    }
    return worst;
  };
  auto reweigh = [&] {
    for (size_t r = 0; r < n; ++r) weight[r] = 1 / (1 + std::abs(x[size_t(vars_[r])]));
    return norm(x);
  };
  DenseLu lu;
  lu.n = int(n);
  double current = reweigh();
  for (int iter = 0; current > 1e-15; ++iter) {
    if (iter == 100 || !std::isfinite(current))
      return "no convergence at step " + std::to_string(jt) + " (residual " + std::to_string(current) + ")";
    Jacobian(x, h, lu.a);
    if (!lu.Factor()) return "singular Jacobian at step " + std::to_string(jt);
    std::vector<double> dx(f);
    for (double& d : dx) d = -d;
    lu.Solve(dx);
    // Newton's step, halved while it makes the residuals worse.
    std::vector<double> trial = x;
    double lambda = 1, next = 0;
    for (int halving = 0;; ++halving) {
      for (size_t r = 0; r < n; ++r) trial[size_t(vars_[r])] = x[size_t(vars_[r])] + lambda * dx[r];
      next = norm(trial);
      if (next < current || halving == 30) break;
      lambda /= 2;
    }
    double moved = 0;
    for (size_t r = 0; r < n; ++r) moved = std::max(moved, std::abs(lambda * dx[r]) / (1 + std::abs(x[size_t(vars_[r])])));
    x = trial;
    current = reweigh();
    if (moved < 1e-16 && current < 1e-12) break;
  }
  reweigh();
  // The bound: e = |J^-1| (rho + |dF/dprev| ePrev), twice over.
  Jacobian(x, h, lu.a);
  if (!lu.Factor()) return "singular Jacobian at the solution of step " + std::to_string(jt);
  std::vector<double> slack(n);
  for (size_t r = 0; r < n; ++r) {
    const PlainEquation& q = *rows_[r];
    const int v = vars_[r];
    const std::string& role = m_.roles[size_t(v)];
    double rho = 0;
    if (q.kind == PlainEquation::kFix) {
      rho = m_.newtonTol * std::max(1.0, std::abs(xin_[size_t(q.in)]));
    } else if (role == "IO") {
      // Solved for: its residual is what the solver leaves. A variable
      // only computed (*O), or fixed (CO), shows its equation's value.
      rho = m_.newtonTol * std::max({1.0, std::abs(xin_[size_t(v)]), std::abs(x[size_t(v)])});
    }
    rho += 1e-13 * std::max(1.0, std::abs(x[size_t(v)]));
    if (q.kind == PlainEquation::kInteg) rho += ePrev[size_t(q.out)];
    if (q.kind == PlainEquation::kDeriv && h > 0) rho += ePrev[size_t(q.in)] / h;
    slack[r] = rho;
  }
  e.assign(x.size(), 0.0);
  std::vector<double> column(n);
  for (size_t c = 0; c < n; ++c) {
    std::fill(column.begin(), column.end(), 0.0);
    column[c] = 1;
    lu.Solve(column);  // column c of J^-1
    for (size_t r = 0; r < n; ++r) e[size_t(vars_[r])] += std::abs(column[r]) * slack[c];
  }
  for (double& v : e) v *= 2;
  return "";
}

}  // namespace

PlainTrajectory IntegratePlain(const PlainModel& model, const std::vector<double>& xin) {
  PlainTrajectory out;
  Stepper stepper(model, xin);
  std::vector<double> x = xin, prev = xin, ePrev(xin.size(), 0.0), e;
  for (int jt = 0; jt <= model.steps; ++jt) {
    const double t = model.tstart + jt * model.tstep;
    for (const PlainModel::DrivenVar& d : model.drives) x[size_t(d.var)] = d.a + d.b * std::sin(d.w * t);
    out.error = stepper.Step(jt, jt == 0 ? 0.0 : model.tstep, x, prev, ePrev, e);
    if (!out.error.empty()) return out;
    // ADDSET's sine is Free Pascal's, which may differ from this one in
    // its last bits.
    for (const PlainModel::DrivenVar& d : model.drives) e[size_t(d.var)] = 1e-14 * (1 + std::abs(x[size_t(d.var)]));
    out.times.push_back(t);
    out.values.push_back(x);
    out.bounds.push_back(e);
    prev = x;
    ePrev = e;
  }
  return out;
}

}  // namespace krv::rt::gen
