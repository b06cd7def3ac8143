// Test helper: one generated model the whole road (Foreparse, Sequist, Free Pascal, the solver) against its plain integration.
#include "runtime/tests/generated_road.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "preprocessor/vnm_reader.h"
#include "runtime/tests/generated_model.h"
#include "runtime/tests/model_generator.h"
#include "runtime/tests/plain_integration.h"
#include "runtime/tests/prb_writer.h"
#include "runtime/tests/solver_harness.h"
#include "sequencer/SEQCU1.h"
#include "sequencer/prb_format.h"

namespace krv::rt::gen {

// Gives each stage the name that failure messages print; the trailing return is reached only for a
// value outside the eight enumerators, since the switch names every one of them.
const char* StageName(RoadStage stage) {
  switch (stage) {
    case RoadStage::kGenerator: return "generator";
    case RoadStage::kForeparse: return "Foreparse";
    case RoadStage::kMap: return "variable map";
    case RoadStage::kSequist: return "Sequist";
    case RoadStage::kCompile: return "Free Pascal";
    case RoadStage::kSolver: return "solver";
    case RoadStage::kValues: return "values";
    case RoadStage::kPassed: return "passed";
  }
  return "?";
}

namespace {

// The last lines of a log: where a program says what stopped it.
std::string Tail(const std::string& text, size_t lines = 12) {
  // Walks back one newline per pass. With a trailing newline, the 13 passes that lines = 12 allows
  // stop at the 13th newline from the end, leaving the last 12 lines. A text with fewer newlines
  // comes back whole.
  size_t at = text.size();
  for (size_t n = 0; n <= lines && at > 0; ++n) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(at + 1);
}

// The map against the model's own numbering: names in order, role letters
// and the incidences (as a set; the map's order is the walk's).
std::string CompareMap(const std::string& vnm, const PlainModel& plain) {
  // The map is split into variable lines and incidence lines; an error mark or a missing
  // terminator fails before anything is compared.
  const pp::VariableMapLines lines = pp::ReadVariableMapLines(vnm);
  if (lines.errorMarked) return "the map ends with ***ERROR***";
  if (!lines.terminated) return "the map has no terminator line";
  // The counts must agree before line k is indexed below.
  if (lines.variableLines.size() != plain.names.size())
    return "the map names " + std::to_string(lines.variableLines.size()) + " variables, the model has " +
           std::to_string(plain.names.size());
  for (size_t k = 0; k < plain.names.size(); ++k) {
    const std::string& line = lines.variableLines[k];
    // Each variable line is read by column: the role letters at columns 5 and 6, the name from
    // column 9 on. A line too short for either gives an empty string, which then differs from the
    // model's.
    const std::string name = line.size() > 9 ? line.substr(9) : "";
    const std::string roles = line.size() > 7 ? line.substr(5, 2) : "";
    if (name != plain.names[k] || roles != plain.roles[k])
      return "variable " + std::to_string(k) + ": the map says \"" + roles + " " + name + "\", the model \"" +
             plain.roles[k] + " " + plain.names[k] + "\"";
  }
  // Each incidence becomes a PlainIncidence in the order output, input, fix, mode. Sorting makes
  // the comparison ignore the map's order, but only if plain.incidences is itself sorted, as both
  // == and set_difference need.
  std::vector<PlainIncidence> got;
  for (const std::string& line : lines.incidenceLines) {
    auto in = pp::ParseIncidenceLine(line);
    if (!in) return "unreadable incidence line \"" + line + "\"";
    got.push_back({int(in->output), int(in->input), int(in->fix), int(in->mode)});
  }
  std::sort(got.begin(), got.end());
  if (got != plain.incidences) {
    // Missing holds what the model has and the map lacks; extra holds the reverse. The message
    // gives each count and only its first entry.
    std::vector<PlainIncidence> missing, extra;
    std::set_difference(plain.incidences.begin(), plain.incidences.end(), got.begin(), got.end(),
                        std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), plain.incidences.begin(), plain.incidences.end(),
                        std::back_inserter(extra));
    auto show = [&](const std::vector<PlainIncidence>& v) {
      if (v.empty()) return std::string("none");
      const PlainIncidence& i = v[0];
      return std::to_string(v.size()) + ", first " + plain.names[size_t(i.out)] + " <- " + plain.names[size_t(i.in)] +
             " (fix " + std::to_string(i.fix) + ", mode " + std::to_string(i.mode) + ")";
    };
    return "incidences missing from the map: " + show(missing) + "; in the map beyond the model's: " + show(extra);
  }
  return "";
}

// Twelve significant digits, so a single-precision solver value and its double reference show
// where they part.
std::string Num(double v) {
  std::ostringstream s;
  s.precision(12);
  s << v;
  return s.str();
}

// Every record and X out within the plain integration's bounds.
std::string CompareValues(const Outcome& o, const PlainModel& plain, const PlainTrajectory& ref) {
  const size_t n = plain.names.size();
  // The trajectory needs one record per step of the plain run. Each record's step number must
  // equal its position, and its time must match within 1e-9 relative.
  if (o.ttr.records.size() != ref.values.size())
    return "the trajectory holds " + std::to_string(o.ttr.records.size()) + " records, the run " +
           std::to_string(ref.values.size()) + " steps";
  for (size_t jt = 0; jt < ref.values.size(); ++jt) {
    const TtrRecord& rec = o.ttr.records[jt];
    if (rec.jt != int(jt) || std::abs(rec.t - ref.times[jt]) > 1e-9 * (1 + std::abs(ref.times[jt])))
      return "record " + std::to_string(jt) + " is step " + std::to_string(rec.jt) + " at " + Num(rec.t);
    if (rec.values.size() != n) return "record " + std::to_string(jt) + " holds " + std::to_string(rec.values.size());
    for (size_t k = 0; k < n; ++k) {
      // The bound is widened by the rounding to single precision. For want = 1 and e = 0, allowed
      // is about 6e-8; the 1e-44 term keeps allowed above zero when both want and e are zero.
      const double want = ref.values[jt][k], e = ref.bounds[jt][k];
      // The record holds singles: the value rounded to 24 bits.
      const double allowed = e + 0x1p-24 * (std::abs(want) + e) + 1e-44;
      // The negated <= also fails a NaN value, since any comparison with NaN is false.
      if (!(std::abs(double(rec.values[k]) - want) <= allowed))
        return "step " + std::to_string(jt) + ", " + plain.names[k] + ": the solver " + Num(rec.values[k]) +
               ", the plain integration " + Num(want) + " (allowed " + Num(allowed) + ")";
    }
  }
  // The problem file the solver left is read back, and each block's X out is checked against the
  // last step's value and bound alone, with no 24-bit term added.
  seq::PrbProblem after;
  seq::PrbReadOptions options;
  options.ordering = seq::PrbOrderingRule::CopyUnread;
  if (!seq::ReadPrb(o.prb_after, after, options).ok || after.variables.size() != n)
    return "the problem file after the run does not read back";
  for (size_t k = 0; k < n; ++k) {
    const double want = ref.values.back()[k], got = after.variables[k].block.XOut();
    if (!(std::abs(got - want) <= ref.bounds.back()[k]))
      return "X out of " + plain.names[k] + ": " + Num(got) + ", the plain integration " + Num(want) + " (allowed " +
             Num(ref.bounds.back()[k]) + ")";
  }
  return "";
}

void Keep(const ProblemDir& dir, const std::string& keep) {
  // An empty keep keeps nothing. Removing the old copy first means a kept directory holds only
  // this run's files, and filesystem errors are swallowed through ec.
  if (keep.empty()) return;
  namespace fs = std::filesystem;
  const fs::path to = fs::path(keep) / dir.name();
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(to, ec);
  for (const std::string& n : dir.dir().Names()) {
    const std::string ext = fs::path(n).extension().string();
    // Only these extensions and KRVUSER.PAS are copied; other files in the problem directory stay
    // behind.
    if (ext == ".QTL" || ext == ".GTY" || ext == ".PSY" || ext == ".VNM" || ext == ".PRB" || ext == ".LPR" ||
        ext == ".TTR" || n == "KRVUSER.PAS")
      fs::copy_file(dir.dir().File(n), to / n, fs::copy_options::overwrite_existing, ec);
  }
}

}  // namespace

RoadVerdict TravelGenerated(uint64_t seed, const std::string& keep) {
  RoadVerdict v;
  // The variable count is recorded before the expansion error is checked, so even a failed
  // generator verdict reports it.
  const GeneratedModel model = GenerateModel(seed);
  const Expansion expansion = Expand(model);
  const PlainModel& plain = expansion.plain;
  v.variables = int(plain.names.size());
  // Fail stamps the stage and detail on v itself and then returns a copy, so the keeper's
  // destructor sees the failure when it runs after the return.
  auto fail = [&](RoadStage stage, const std::string& detail) {
    v.stage = stage;
    v.detail = detail;
    return v;
  };
  if (!expansion.error.empty()) return fail(RoadStage::kGenerator, expansion.error);
  // The same X in, chosen from the seed, feeds the plain integration here and the solver's problem
  // at the SetValueBlock loop.
  const std::vector<double> xin = ChooseXIn(plain, seed);
  const PlainTrajectory ref = IntegratePlain(plain, xin);
  if (!ref.error.empty()) return fail(RoadStage::kGenerator, "the plain integration: " + ref.error);

  ProblemDir dir(model.name);
  // Declared after dir, the keeper is destroyed before it on every return, so the directory still
  // exists when Keep copies from it. Generator failures return before the keeper exists and keep
  // nothing.
  struct KeepOnFailure {
    const ProblemDir& dir;
    const std::string& keep;
    const RoadVerdict& v;
    ~KeepOnFailure() {
      if (!v.Passed()) Keep(dir, keep);
    }
  } keeper{dir, keep, v};
  dir.Write(model.name + ".QTL", WriteQtl(model));
  std::string log;
  dir.Preprocess(&log);
  // Foreparse counts as finished only if its log holds this marker; otherwise the verdict carries
  // the log's last lines.
  if (log.find("  ---FINISHED") == std::string::npos) return fail(RoadStage::kForeparse, Tail(log));
  const std::string vnm = dir.Read(model.name + ".VNM");
  if (std::string diff = CompareMap(vnm, plain); !diff.empty()) return fail(RoadStage::kMap, diff);

  std::string prb;
  pp::LogWriter seqlog;
  if (!seq::SequenceMap(vnm, prb, seqlog)) return fail(RoadStage::kSequist, Tail(seqlog.Text()));
  for (size_t k = 0; k < xin.size(); ++k) SetValueBlock(prb, int(k), {"", "", xin[k]});
  dir.WriteProgram();
  std::string compileLog;
  if (!dir.Compile(&compileLog)) return fail(RoadStage::kCompile, Tail(compileLog));
  const Outcome o = Solve(dir, prb);
  // A zero status is not enough: the run must also leave a trajectory and print no heap checker
  // line.
  if (o.run.status != 0 || !o.has_ttr || o.run.output.find("Heap checker") != std::string::npos)
    return fail(RoadStage::kSolver, "status " + std::to_string(o.run.status) + ": " + Tail(o.run.output));
  if (std::string diff = CompareValues(o, plain, ref); !diff.empty()) return fail(RoadStage::kValues, diff);
  return v;
}

}  // namespace krv::rt::gen
