// Test helper: seeded generation of QTL models that combine what the language allows, each with a unique solution.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/tests/generated_model.h"

namespace krv::rt::gen {

// The model of a seed: the same seed always gives the same model, on any
// platform. Every equation is a contraction of its unknown inputs (their
// coefficients add up to less than 0.95; a rate's own state and a fixing
// pair's moved variable stand apart), so each time step has one solution;
// a rate falls with its own state by more than its other terms can raise
// it, so the states settle. Models stay below kMaxVariables variables.
GeneratedModel GenerateModel(uint64_t seed);
inline constexpr int kMaxVariables = 320;

// X in of every variable of the expanded model: values for the inputs held
// at X in, start values for the integrated variables, targets for the
// fixed ones, and start guesses for some others.
std::vector<double> ChooseXIn(const PlainModel& plain, uint64_t seed);

}  // namespace krv::rt::gen
