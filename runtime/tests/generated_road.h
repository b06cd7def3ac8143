// Test helper: one generated model the whole road (Foreparse, Sequist, Free Pascal, the solver) against its plain integration.
#pragma once

#include <cstdint>
#include <string>

namespace krv::rt::gen {

// Where the road ended: the first stage that failed, or kPassed.
enum class RoadStage { kGenerator, kForeparse, kMap, kSequist, kCompile, kSolver, kValues, kPassed };

const char* StageName(RoadStage stage);

struct RoadVerdict {
  RoadStage stage = RoadStage::kPassed;
  std::string detail;  // what went wrong and where
  int variables = 0;
  bool Passed() const { return stage == RoadStage::kPassed; }
};

// Generates the model of `seed`, integrates its equations in C++, and
// takes its source the whole road: Foreparse's map must name, number and
// connect the variables as the model's rules say; Sequist orders it; the
// problem gets the model's X in; Free Pascal compiles the solver; it runs,
// and every variable of every record of its trajectory, and its X out,
// must lie within the plain integration's bound. With `keep` set, a failed
// road leaves the model's files (source and whatever the road made) in
// the directory `keep`/NAME.
RoadVerdict TravelGenerated(uint64_t seed, const std::string& keep = "");

}  // namespace krv::rt::gen
