// Generated models the whole road: Foreparse, Sequist, Free Pascal and the solver against the same equations integrated in C++.
#include <gtest/gtest.h>

#include <ostream>

#include "runtime/tests/generated_model.h"
#include "runtime/tests/generated_road.h"
#include "runtime/tests/model_generator.h"

namespace krv::rt::gen {
namespace {

// FNV-1a of the model's source: which model a seed makes.
uint64_t Fingerprint(uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : WriteQtl(GenerateModel(seed))) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::string Failure(uint64_t seed, const RoadVerdict& v) {
  return "seed " + std::to_string(seed) + " (" + std::to_string(v.variables) + " variables) failed at " +
         StageName(v.stage) + ": " + v.detail;
}

// A few dozen seeds, each a model of its own; `make fuzz` runs thousands.
class GeneratedRoad : public ::testing::TestWithParam<uint64_t> {};

TEST_P(GeneratedRoad, SolvesToItsPlainIntegration) {
  const RoadVerdict v = TravelGenerated(GetParam());
  EXPECT_TRUE(v.Passed()) << Failure(GetParam(), v);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedRoad, ::testing::Range<uint64_t>(1, 37),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

// What the generator found, each a seed that failed and why (the plain
// integration's own stall is held by generated_model_test.cpp). The
// fingerprint holds the seed to the model it made then: a changed
// generator makes other models, and these cases must be found again.
struct Found {
  const char* name;
  uint64_t seed;
  uint64_t fingerprint;
  const char* reason;
};

void PrintTo(const Found& f, std::ostream* os) { *os << "seed " << f.seed; }

const Found kFound[] = {
    {"InternalsCutAt80Characters", 126, 0x680B8525F7208730ull,
     "an MPROC with an internal: pass 2 cut its heading, overlays and guard at 80 characters, which Free Pascal refused"},
    {"BlockWorkSpaceOfTheLastBlock", 43, 0xFD5D8EFB8422F31Aull,
     "the solver's block work space was as long as the last block's entries, not the largest block's: written past"},
    {"SingleConstantsInDoubleEquations", 183, 0x52813BC188816F96ull,
     "Free Pascal took 0.5 as a single and worked out 0.5*K/N in single precision: the shipped options lacked -CF64"},
    {"NewtonStepsHalvedToNothing", 2694, 0xA86436937FF037B9ull,
     "the solver judged a step by allowances that moved with the values: a value stepping toward 0 looked worse at "
     "every step length, and no step was taken"},
    {"OutputOfItselfAlone", 4847, 0xE1CC7B1FE956087Eull,
     "a variable computed only from itself: the map calls it an output (IO), the plain model called it held (I*)"},
};

class FoundByTheGenerator : public ::testing::TestWithParam<Found> {};

TEST_P(FoundByTheGenerator, NowGoesTheWholeRoad) {
  const Found& f = GetParam();
  SCOPED_TRACE(f.reason);
  EXPECT_EQ(Fingerprint(f.seed), f.fingerprint) << "the generator no longer makes the model of this case";
  const RoadVerdict v = TravelGenerated(f.seed);
  EXPECT_TRUE(v.Passed()) << Failure(f.seed, v);
}

INSTANTIATE_TEST_SUITE_P(Cases, FoundByTheGenerator, ::testing::ValuesIn(kFound),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace krv::rt::gen
