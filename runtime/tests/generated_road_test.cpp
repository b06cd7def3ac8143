// Generated models the whole road: Foreparse, Sequist, Free Pascal and the solver against the same equations integrated in C++.
#include <gtest/gtest.h>

#include "runtime/tests/generated_road.h"

namespace krv::rt::gen {
namespace {

class GeneratedRoad : public ::testing::TestWithParam<uint64_t> {};

TEST_P(GeneratedRoad, SolvesToItsPlainIntegration) {
  const RoadVerdict v = TravelGenerated(GetParam());
  EXPECT_TRUE(v.Passed()) << "seed " << GetParam() << " (" << v.variables << " variables) failed at "
                          << StageName(v.stage) << ": " << v.detail;
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedRoad, ::testing::Range<uint64_t>(1, 37),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

}  // namespace
}  // namespace krv::rt::gen
