// Test helper: a model's scalar equations integrated in C++ by implicit Euler, each step solved by dense Newton, with how far the solver may lie from it.
#pragma once

#include <string>
#include <vector>

#include "runtime/tests/generated_model.h"

namespace krv::rt::gen {

// Per step (_JT = 0 .. steps) and variable: the value, and the bound on
// how far the solver's value may lie from it. The solver stops when every
// row's residual is within NEWTONTOL of its scale (max(1, |X in|, |x|));
// to first order its values then lie within |J^-1| (rho + |dF/dx_prev|
// e_prev) of the exact ones, J the step's Jacobian, rho the rows'
// allowances (none for a variable only computed, whose value is its
// equation's) and e_prev the previous step's bound. The bound is twice
// that, each row's allowance widened by 1e-13 of its scale for the
// rounding of evaluating it.
struct PlainTrajectory {
  std::vector<double> times;
  std::vector<std::vector<double>> values;
  std::vector<std::vector<double>> bounds;
  std::string error;  // the reference itself failed: no numbers to trust
};

PlainTrajectory IntegratePlain(const PlainModel& model, const std::vector<double>& xin);

}  // namespace krv::rt::gen
