// Test helper: seeded generation of QTL models that combine what the language allows, each with a unique solution.
#include "runtime/tests/model_generator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <set>
#include <string>

namespace krv::rt::gen {

namespace {

// splitmix64: the same numbers with every compiler and library (the
// standard distributions are not).
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Int(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }
  bool Chance(double p) { return double(Next() >> 11) * 0x1.0p-53 < p; }
  // k / denominator for k in lo..hi: a short decimal, the same double in C++ and Pascal.
  double Grid(int lo, int hi, int denominator) { return double(Int(lo, hi)) / denominator; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[size_t(Int(0, int(v.size()) - 1))];
  }
  template <class T>
  void Shuffle(std::vector<T>& v) {
    for (size_t k = v.size(); k > 1; --k) std::swap(v[k - 1], v[size_t(Int(0, int(k) - 1))]);
  }

 private:
  uint64_t s_;
};

// Names as a modeller's: consonant-vowel syllables, sometimes a digit;
// never a Pascal word, and unique in the whole model (case ignored).
class NamePool {
 public:
  std::string Fresh(Rng& r, int minSyllables = 2, int maxSyllables = 3) {
    static const std::string consonants = "BDFGKLMNPRSTVZ", vowels = "AEIOU";
    for (;;) {
      std::string n;
      const int syllables = r.Int(minSyllables, maxSyllables);
      for (int k = 0; k < syllables; ++k) {
        n += consonants[size_t(r.Int(0, int(consonants.size()) - 1))];
        n += vowels[size_t(r.Int(0, int(vowels.size()) - 1))];
      }
      if (r.Chance(0.2)) n += char('1' + r.Int(0, 8));
      if (Take(n)) return n;
    }
  }
  bool Take(const std::string& n) {
    static const std::set<std::string> reserved = {"DO", "TO", "FILE", "GOTO", "NAME", "MOVE", "TEND", "SIZE"};
    return !reserved.count(n) && used_.insert(n).second;
  }

 private:
  std::set<std::string> used_;
};

enum class Use {
  kInput,    // read here, computed elsewhere (a parameter) or held at X in
  kOutput,   // computed here by an equation procedure
  kState,    // integrated here, scalar by scalar
  kRate,     // a state's rate: read only by the state's QTLINTEG calls
  kSlope,    // a QTLDERIV output: read by nothing
  kTarget,   // a fixing pair's fixed variable: read only by its QTLFIX
  kControl,  // a fixing pair's moved variable
};

struct Quantity {
  std::vector<PathPart> path;
  int type = 0;  // its type where it is declared
  Use use = Use::kInput;
  bool computed = false;
  bool mustRead = false;  // held here: some call must read it
  int reads = 0;
};

// A port family: the type an MPROC's ports have there (a group's
// variable-length member, a record or XVR), and the fixed types SYSTEM
// may pass for it.
struct Family {
  int formal = 0;
  std::vector<int> fixed;
};

// What an MPROC's parameters are, in heading order: inflows, outflow, a
// control scalar, a stream of another family read as it is.
enum class Port { kIn, kOut, kControl, kAux };
struct UnitInfo {
  int family = -1;
  std::vector<Port> ports;
  bool modid = true;
  int auxFamily = -1;
};

// An argument of a call being made: a path and the type found there.
struct Slot {
  std::vector<PathPart> path;
  int type = 0;
};

// A term fixed by the caller rather than drawn: a rate's own state
// (coef -k on the same scalar) or a fixing pair's moved variable (the
// only term on it in the fixed variable's equation).
struct Anchor {
  int out = 0, in = 0;
  double coef = 0;
  bool exclusive = false;
};

class Generator {
 public:
  explicit Generator(uint64_t seed, uint64_t attempt) : r_(seed * 0x2545F4914F6CDD1Dull + attempt), seed_(seed) {}
  GeneratedModel Run();

 private:
  struct Build {
    int mproc = 0;
    std::vector<Quantity> q;
    std::vector<Statement> body;
    bool varFamily = false;
  };

  // ---- types
  int AddType(TypeDef t) {
    m_.types.push_back(std::move(t));
    return int(m_.types.size()) - 1;
  }
  void MakeTypes();
  int MakeGroupSec(int elem);
  int MakeGroupRec(int sectionGroup);
  int MakeRecord();
  bool VarLen(int t) const { return t > 0 && m_.types[size_t(t)].varLength; }
  bool IsStream(int t) const { return t > 0 && m_.types[size_t(t)].group >= 0; }
  int Formal(int t) const { return IsStream(t) ? m_.groups[size_t(m_.types[size_t(t)].group)].members[0] : t; }
  int SizeGroup(int t) const { return FindVarrayPath(m_, Formal(t)).group; }
  // Streams whose VARRAYs one size identifier sizes must agree in one call:
  // the same type (variable-length) or the same element count (fixed).
  std::pair<int, int> StreamKey(int t) const {
    return {SizeGroup(t), VarLen(t) ? -t : ElementCount(m_, t)};
  }
  bool Conflicts(const std::vector<std::pair<int, int>>& keys, int t) const {
    if (!IsStream(t)) return false;
    const auto k = StreamKey(t);
    for (const auto& c : keys)
      if (c.first == k.first && c.second != k.second) return true;
    return false;
  }
  std::string Comment();

  // ---- equation procedures
  int MakeEqProc(const std::vector<Slot>& outs, const std::vector<Slot>& ins, const std::vector<Anchor>& anchors,
                 bool xdx, bool valueParam);
  void MakeBody(EqProc& p, const std::vector<Anchor>& anchors);
  Call StageCall(const std::vector<Slot>& outs, const std::vector<Slot>& ins, const std::vector<Anchor>& anchors = {});
  void Stage(Build& b, const std::vector<Slot>& outs, const std::vector<Slot>& ins,
             const std::vector<Anchor>& anchors = {}, std::optional<LoopDef> loop = {}) {
    b.body.push_back({loop, {StageCall(outs, ins, anchors)}, r_.Chance(0.1) ? Comment() : ""});
  }
  Slot SlotOf(const Build& b, int q) const { return {b.q[size_t(q)].path, b.q[size_t(q)].type}; }
  std::vector<int> PickInputs(Build& b, const std::vector<int>& outs, int want, const std::vector<int>& must);
  void StageFor(Build& b, std::vector<int> outs, std::vector<int> must = {},
                const std::vector<std::pair<int, int>>& selfPairs = {});

  // ---- model procedures
  Build StartMproc(const std::string& name, const std::string& modid, int family);
  int NewQuantity(Build& b, const std::string& name, int type, Use use) {
    b.q.push_back({{{name, std::nullopt}}, type, use});
    return int(b.q.size()) - 1;
  }
  int AddParam(Build& b, const std::vector<std::string>& names, int type, Use use);
  void Declare(int mproc, const std::vector<std::string>& names, int type, bool array = false, int lo = 1,
               int hi = 1);
  int DeclareQuantity(Build& b, int type, Use use);
  void Integrate(Build& b, const std::vector<PathPart>& state, const std::vector<PathPart>& rate, int type);
  void AddScalarExtras(Build& b, double fixChance);
  bool AddElementChain(Build& b, int type);
  void ComputeAll(Build& b);
  void Finish(Build& b);
  int BuildUnit(int family, bool allowAux);
  int BuildLink(int family);
  int BuildTrain(int family, int depth);
  int UnitFor(int family, int depth, bool allowAux);
  Call CallUnit(Build& b, int unit, const std::vector<PathPart>& in, const std::vector<PathPart>& out, int second = -1);
  std::vector<PathPart> ControlFor(Build& b);
  std::vector<PathPart> AuxFor(Build& b, int family);
  void BuildSystem();
  void Segment(Build& b, int family, int member, int& current, int depth);
  void Reorder();

  Rng r_;
  uint64_t seed_;
  NamePool names_;
  GeneratedModel m_;
  std::vector<Family> families_;
  std::vector<int> records_;
  std::vector<UnitInfo> units_;  // per MPROC
  std::map<std::string, std::vector<int>> eqCache_;
  std::map<int, std::vector<int>> unitsOf_;  // built units per family
  bool large_ = false;  // longer trains and wider streams
};

// ------------------------------------------------------------------ types

int Generator::MakeGroupSec(int elem) {
  GroupDef g;
  g.sizeName = r_.Chance(0.5) ? names_.Fresh(r_, 1, 2) : "";
  if (g.sizeName.empty())
    for (const char* n : {"NC", "NCOMP", "NS", "NE", "NB", "NX"})
      if (names_.Take(n)) {
        g.sizeName = n;
        break;
      }
  if (g.sizeName.empty()) g.sizeName = names_.Fresh(r_, 1, 2);
  const std::string field = names_.Fresh(r_, 1, 2);
  const int group = int(m_.groups.size());
  std::vector<int> counts;
  for (int n = r_.Int(1, 3); n > 0; --n) {
    int c = r_.Int(1, large_ ? 7 : 4);
    if (std::find(counts.begin(), counts.end(), c) == counts.end()) counts.push_back(c);
  }
  const std::string base = names_.Fresh(r_, 1, 3);
  TypeDef var;
  var.name = base;
  var.group = group;
  var.varLength = true;
  var.section = true;
  var.fields.push_back({field, elem, false, 1, 0, true});
  g.members.push_back(AddType(var));
  for (int c : counts) {
    TypeDef t;
    t.name = base + std::to_string(c);
    if (!names_.Take(t.name)) t.name = names_.Fresh(r_, 2, 3);
    t.group = group;
    t.section = true;
    t.fields.push_back({field, elem, true, 1, c, false});
    g.members.push_back(AddType(t));
  }
  m_.groups.push_back(g);
  m_.declarations.push_back({-1, group});
  return group;
}

int Generator::MakeGroupRec(int sectionGroup) {
  GroupDef g;
  g.rec = true;
  g.sizeName = m_.groups[size_t(sectionGroup)].sizeName;
  const int group = int(m_.groups.size());
  std::vector<FieldDef> shared;
  for (int n = r_.Int(1, 2); n > 0; --n) shared.push_back({names_.Fresh(r_, 1, 2), 0});
  if (r_.Chance(0.3)) shared.push_back({names_.Fresh(r_, 1, 2), 0, true, r_.Int(0, 1), 2});
  const std::string member = names_.Fresh(r_, 1, 2);
  std::vector<int> sections = m_.groups[size_t(sectionGroup)].members;
  while (sections.size() > 2 && r_.Chance(0.5)) sections.erase(sections.begin() + r_.Int(1, int(sections.size()) - 1));
  for (size_t k = 0; k < sections.size(); ++k) {
    TypeDef t;
    t.name = names_.Fresh(r_, 2, 3);
    t.group = group;
    t.varLength = k == 0;
    t.fields = shared;
    t.fields.push_back({member, sections[k]});
    g.members.push_back(AddType(t));
  }
  m_.groups.push_back(g);
  m_.declarations.push_back({-1, group});
  return group;
}

int Generator::MakeRecord() {
  TypeDef t;
  t.name = names_.Fresh(r_, 2, 3);
  if (r_.Chance(0.3)) {
    t.section = true;
    t.fields.push_back({names_.Fresh(r_, 1, 2), 0, true, 1, r_.Int(2, 3)});
  } else {
    for (int n = r_.Int(1, 3); n > 0; --n) {
      FieldDef f{names_.Fresh(r_, 1, 2), 0};
      if (r_.Chance(0.3)) {
        f.array = true;
        f.lo = r_.Int(0, 2);
        f.count = r_.Int(2, 3);
      } else if (!records_.empty() && r_.Chance(0.3)) {
        f.type = r_.Pick(records_);
      }
      t.fields.push_back(f);
    }
  }
  const int type = AddType(t);
  m_.declarations.push_back({type, -1});
  records_.push_back(type);
  return type;
}

void Generator::MakeTypes() {
  m_.types.push_back({"XVR", {}});
  families_.push_back({0, {0}});
  const bool streams = r_.Chance(0.8);
  for (int n = r_.Int(0, 2); n > 0; --n) MakeRecord();
  if (!streams) {
    if (!records_.empty()) families_.push_back({records_.back(), {records_.back()}});
    return;
  }
  int elem = 0;
  if (r_.Chance(0.25)) {
    TypeDef pair;
    pair.name = names_.Fresh(r_, 2, 3);
    pair.fields = {{names_.Fresh(r_, 1, 2), 0}, {names_.Fresh(r_, 1, 2), 0}};
    elem = AddType(pair);
    m_.declarations.push_back({elem, -1});
  }
  auto add = [&](int group) {
    Family f{m_.groups[size_t(group)].members[0], {}};
    f.fixed.assign(m_.groups[size_t(group)].members.begin() + 1, m_.groups[size_t(group)].members.end());
    families_.push_back(f);
  };
  const int g1 = MakeGroupSec(elem);
  add(g1);
  if (r_.Chance(0.4)) add(MakeGroupRec(g1));
  if (r_.Chance(0.25)) add(MakeGroupSec(0));
}

// ------------------------------------------------------------------ equation procedures

void Generator::MakeBody(EqProc& p, const std::vector<Anchor>& anchors) {
  std::vector<int> outs, ins;
  for (size_t k = 0; k < p.params.size(); ++k) {
    if (p.params[k].mode == EqParam::kOut) outs.push_back(int(k));
    if (p.params[k].mode == EqParam::kIn) ins.push_back(int(k));
  }
  auto elemLeaves = [&](int param) {
    const int t = p.params[size_t(param)].type;
    return VarLen(t) ? Dimension(m_, FindVarrayPath(m_, t).elemType) : 0;
  };
  auto group = [&](int param) { return VarLen(p.params[size_t(param)].type) ? SizeGroup(p.params[size_t(param)].type) : -1; };
  // The terms an assignment to `target` may draw on.
  auto candidates = [&](const LeafRef& target, int in) {
    std::vector<Term> c;
    const int t = p.params[size_t(in)].type;
    for (int k = 0; k < Dimension(m_, t); ++k) c.push_back(Term{0, false, -1, "", Shape::kLinear, {in, k}});
    for (int e = 0; e < elemLeaves(in); ++e) {
      if (target.leaf < 0 && group(target.param) == group(in)) {
        c.push_back(Term{0, false, -1, "", Shape::kLinear, {in, -1, e, ElementIndex::kSame}});
        c.push_back(Term{0, false, -1, "", Shape::kLinear, {in, -1, e, ElementIndex::kReverse}});
      }
      c.push_back(Term{0, false, -1, "", Shape::kLinear, {in, -1, e, ElementIndex::kFirst}});
      c.push_back(Term{0, false, -1, "", Shape::kLinear, {in, -1, e, ElementIndex::kLast}});
      Term mean{0, false, -1, "", Shape::kLinear, {in, -1, e, ElementIndex::kSame}};
      mean.mean = true;
      c.push_back(mean);
    }
    return c;
  };
  static const std::vector<Shape> shapes = {Shape::kLinear, Shape::kLinear, Shape::kSin,      Shape::kCos,
                                            Shape::kArctan, Shape::kRational, Shape::kHypot};
  int valueParam = -1;
  for (size_t k = 0; k < p.params.size(); ++k)
    if (p.params[k].mode == EqParam::kValue) valueParam = int(k);
  // The assignments: every scalar of every output.
  std::vector<int> pairedInput;  // per assignment, for an XDXPROC
  for (size_t o = 0; o < outs.size(); ++o) {
    const int t = p.params[size_t(outs[o])].type;
    for (int k = 0; k < Dimension(m_, t); ++k) p.body.push_back({{outs[o], k}});
    for (int e = 0; e < elemLeaves(outs[o]); ++e) p.body.push_back({{outs[o], -1, e, ElementIndex::kSame}});
  }
  std::set<int> referenced;
  for (Assignment& a : p.body) {
    a.constant = r_.Grid(-20, 20, 20);
    std::vector<Term> drawn;
    std::set<int> excluded;  // inputs a fixing anchor keeps to itself
    for (const Anchor& an : anchors)
      if (an.exclusive && outs[size_t(an.out)] == a.target.param) excluded.insert(ins[size_t(an.in)]);
    if (p.xdx) {
      // The scalar at the same place of the input at the same place in its list.
      const size_t o = size_t(std::find(outs.begin(), outs.end(), a.target.param) - outs.begin());
      LeafRef same = a.target;
      same.param = ins[o];
      for (int n = r_.Int(1, 2); n > 0; --n) drawn.push_back(Term{0, false, -1, "", Shape::kLinear, same});
    } else {
      std::vector<Term> pool;
      for (int in : ins)
        if (!excluded.count(in))
          for (const Term& t : candidates(a.target, in)) pool.push_back(t);
      for (int n = pool.empty() ? 0 : r_.Int(1, 4); n > 0; --n) drawn.push_back(r_.Pick(pool));
    }
    // Coefficients: together at most `budget` in size.
    const double budget = r_.Grid(30, 85, 100);
    std::vector<int> weights;
    int total = 0;
    for (size_t k = 0; k < drawn.size(); ++k) total += weights.emplace_back(r_.Int(1, 10));
    for (size_t k = 0; k < drawn.size(); ++k) {
      Term t = drawn[k];
      t.coef = std::max(1.0, std::floor(100 * budget * weights[k] / total)) / 100 * (r_.Chance(0.3) ? -1 : 1);
      t.shape = r_.Pick(shapes);
      t.byK = a.target.leaf < 0 && !t.mean && r_.Chance(0.15);
      if (valueParam >= 0 && r_.Chance(0.4)) t.factor = valueParam;
      if (!m_.globals.empty() && r_.Chance(0.2)) t.global = r_.Pick(m_.globals).name;
      referenced.insert(t.ref.param);
      a.terms.push_back(t);
    }
    // The anchors: a rate's own state, a fixed variable's moved one. A
    // rate falls with its state by more than all its other terms can
    // raise it (the 0.1 covers the small terms added below), so states
    // settle, as a modeller's do, instead of growing without bound.
    double drawnSize = 0.1;
    for (const Term& t : a.terms) drawnSize += std::abs(t.coef);
    for (const Anchor& an : anchors) {
      if (outs[size_t(an.out)] != a.target.param) continue;
      LeafRef same = a.target;
      same.param = ins[size_t(an.in)];
      if (an.exclusive) same = {ins[size_t(an.in)], 0};
      a.terms.push_back(Term{an.exclusive ? an.coef : an.coef - drawnSize, false, -1, "", Shape::kLinear, same});
      referenced.insert(same.param);
    }
  }
  // An input no term reads gets a small term in the first assignment
  // whose target it may reach.
  for (int in : ins) {
    if (referenced.count(in)) continue;
    for (Assignment& a : p.body) {
      bool excluded = false;
      for (const Anchor& an : anchors)
        excluded = excluded || (an.exclusive && ins[size_t(an.in)] == in && outs[size_t(an.out)] == a.target.param);
      if (excluded) continue;
      std::vector<Term> c = candidates(a.target, in);
      // 0.01 each: the drawn terms' 0.85 and nine of these stay below 1.
      Term t = r_.Pick(c);
      t.coef = 0.01;
      a.terms.push_back(t);
      referenced.insert(in);
      break;
    }
  }
  if (valueParam >= 0) {
    bool used = false;
    for (const Assignment& a : p.body)
      for (const Term& t : a.terms) used = used || t.factor == valueParam;
    if (!used)
      for (Assignment& a : p.body)
        if (!a.terms.empty() && !p.xdx) {
          a.terms[0].factor = valueParam;
          break;
        }
  }
}

int Generator::MakeEqProc(const std::vector<Slot>& outs, const std::vector<Slot>& ins,
                          const std::vector<Anchor>& anchors, bool xdx, bool valueParam) {
  // A procedure of the same signature may serve again.
  std::string signature = xdx ? "X" : "P";
  for (const Slot& s : outs) signature += "o" + std::to_string(Formal(s.type));
  for (const Slot& s : ins) signature += "i" + std::to_string(Formal(s.type));
  for (const Anchor& a : anchors)
    signature += "a" + std::to_string(a.out) + "," + std::to_string(a.in) + (a.exclusive ? "x" : "s");
  signature += valueParam ? "v" : "";
  auto& cached = eqCache_[signature];
  if (!cached.empty() && r_.Chance(0.35)) return r_.Pick(cached);

  EqProc p;
  p.name = names_.Fresh(r_, 2, r_.Chance(0.2) ? 5 : 3);
  p.xdx = xdx;
  std::vector<EqParam> o, i;
  for (const Slot& s : outs) o.push_back({names_.Fresh(r_, 1, r_.Chance(0.2) ? 5 : 2), EqParam::kOut, Formal(s.type)});
  for (const Slot& s : ins) i.push_back({names_.Fresh(r_, 1, r_.Chance(0.2) ? 5 : 2), EqParam::kIn, Formal(s.type)});
  // Outputs first, inputs first, or the two lists interleaved in groups.
  const int order = r_.Int(0, 2);
  if (order == 0) {
    p.params = o;
    p.params.insert(p.params.end(), i.begin(), i.end());
  } else if (order == 1) {
    p.params = i;
    p.params.insert(p.params.end(), o.begin(), o.end());
  } else {
    size_t a = 0, b = 0;
    while (a < o.size() || b < i.size())
      p.params.push_back((b >= i.size() || (a < o.size() && r_.Chance(0.5))) ? o[a++] : i[b++]);
  }
  if (valueParam) p.params.push_back({names_.Fresh(r_, 1, 2), EqParam::kValue, 0});
  for (size_t k = 0; k < p.params.size(); ++k) {
    const bool same = k > 0 && p.params[k].mode == p.params[k - 1].mode && p.params[k].type == p.params[k - 1].type;
    if (!same || r_.Chance(0.4)) p.groupStarts.push_back(int(k));
  }
  MakeBody(p, anchors);
  m_.eqprocs.push_back(std::move(p));
  cached.push_back(int(m_.eqprocs.size()) - 1);
  return cached.back();
}

Call Generator::StageCall(const std::vector<Slot>& outs, const std::vector<Slot>& ins,
                          const std::vector<Anchor>& anchors) {
  bool sameTypes = outs.size() == ins.size();
  for (size_t k = 0; sameTypes && k < outs.size(); ++k) sameTypes = Formal(outs[k].type) == Formal(ins[k].type);
  // An XDXPROC's output k may read only its input k: anchors must pair so.
  for (const Anchor& a : anchors) sameTypes = sameTypes && a.out == a.in && !a.exclusive;
  const bool xdx = sameTypes && r_.Chance(0.4);
  const int eq = MakeEqProc(outs, ins, anchors, xdx, !xdx && r_.Chance(0.15));
  const EqProc& p = m_.eqprocs[size_t(eq)];
  Call c;
  c.eq = eq;
  size_t o = 0, i = 0;
  for (const EqParam& param : p.params) {
    if (param.mode == EqParam::kValue) {
      const int tenths = r_.Int(2, 10);
      c.args.push_back({{}, tenths == 10 ? "1.0" : "0." + std::to_string(tenths)});
      continue;
    }
    const Slot& s = param.mode == EqParam::kOut ? outs[o++] : ins[i++];
    c.args.push_back({s.path, ""});
  }
  return c;
}

std::string Generator::Comment() {
  static const std::vector<std::string> words = {"the", "rates", "outflow", "balance", "holdup", "recycle",
                                                 "feed", "state", "of", "each", "stage", "control", "mixing"};
  std::string text;
  for (int n = r_.Int(1, 4); n > 0; --n) text += (text.empty() ? "" : " ") + r_.Pick(words);
  return r_.Chance(0.7) ? "{ " + text + " }" : "(* " + text + " *)";
}

// Up to `want` readable quantities (the `must` ones among them), none of
// them an output of the call, no two streams of one size that disagree.
std::vector<int> Generator::PickInputs(Build& b, const std::vector<int>& outs, int want, const std::vector<int>& must) {
  std::vector<std::pair<int, int>> keys;
  for (int o : outs)
    if (IsStream(b.q[size_t(o)].type)) keys.push_back(StreamKey(b.q[size_t(o)].type));
  std::vector<int> picked;
  auto fits = [&](int k) {
    const Quantity& q = b.q[size_t(k)];
    if (std::find(outs.begin(), outs.end(), k) != outs.end()) return false;
    if (std::find(picked.begin(), picked.end(), k) != picked.end()) return false;
    if (q.use == Use::kRate || q.use == Use::kSlope || q.use == Use::kTarget) return false;
    return !Conflicts(keys, q.type);
  };
  auto take = [&](int k) {
    picked.push_back(k);
    ++b.q[size_t(k)].reads;
    if (IsStream(b.q[size_t(k)].type)) keys.push_back(StreamKey(b.q[size_t(k)].type));
  };
  for (int k : must)
    if (fits(k) && picked.size() < 9) take(k);
  // Held quantities that nothing reads yet come first.
  for (size_t k = 0; k < b.q.size() && int(picked.size()) < want; ++k)
    if (b.q[k].mustRead && b.q[k].reads == 0 && fits(int(k))) take(int(k));
  std::vector<int> pool;
  for (size_t k = 0; k < b.q.size(); ++k)
    if (fits(int(k))) pool.push_back(int(k));
  r_.Shuffle(pool);
  for (int k : pool)
    if (int(picked.size()) < want && fits(k)) take(k);
  return picked;
}

// One call computing the quantities `outs`, reading up to nine others;
// selfPairs (rate, state) anchor each rate on its state.
void Generator::StageFor(Build& b, std::vector<int> outs, std::vector<int> must,
                         const std::vector<std::pair<int, int>>& selfPairs) {
  for (const auto& [rate, state] : selfPairs) must.push_back(state);
  // Now and then a procedure that reads nothing: its outputs are constants.
  const bool none = must.empty() && r_.Chance(0.03);
  std::vector<int> ins =
      none ? std::vector<int>{} : PickInputs(b, outs, std::max(int(must.size()), r_.Int(1, r_.Chance(0.2) ? 9 : 4)), must);
  std::vector<Anchor> anchors;
  for (const auto& [rate, state] : selfPairs) {
    const int o = int(std::find(outs.begin(), outs.end(), rate) - outs.begin());
    const int i = int(std::find(ins.begin(), ins.end(), state) - ins.begin());
    if (o < int(outs.size()) && i < int(ins.size())) anchors.push_back({o, i, -r_.Grid(20, 200, 100), false});
  }
  for (int o : outs) b.q[size_t(o)].computed = true;
  std::vector<Slot> outSlots, inSlots;
  for (int o : outs) outSlots.push_back(SlotOf(b, o));
  for (int i : ins) inSlots.push_back(SlotOf(b, i));
  Stage(b, outSlots, inSlots, anchors);
}

// ------------------------------------------------------------------ model procedures

Generator::Build Generator::StartMproc(const std::string& name, const std::string& modid, int family) {
  MprocDef d;
  d.name = name;
  d.system = name == "SYSTEM";
  d.modid = modid;
  if (r_.Chance(0.3)) d.comment = Comment();
  m_.mprocs.push_back(d);
  units_.resize(m_.mprocs.size());
  Build b;
  b.mproc = int(m_.mprocs.size()) - 1;
  b.varFamily = family >= 0 && VarLen(families_[size_t(family)].formal);
  return b;
}

// A heading group VAR names: type, each name a quantity; the first's index.
int Generator::AddParam(Build& b, const std::vector<std::string>& names, int type, Use use) {
  MprocDef& d = m_.mprocs[size_t(b.mproc)];
  if (!d.params.empty() && d.params.back().type == type && r_.Chance(0.5))
    d.params.back().names.insert(d.params.back().names.end(), names.begin(), names.end());
  else
    d.params.push_back({names, type});
  const int first = int(b.q.size());
  for (const std::string& n : names) NewQuantity(b, n, type, use);
  return first;
}

void Generator::Declare(int mproc, const std::vector<std::string>& names, int type, bool array, int lo, int hi) {
  MprocDef& d = m_.mprocs[size_t(mproc)];
  if (!array && !d.locals.empty() && !d.locals.back().array && d.locals.back().type == type && r_.Chance(0.5)) {
    d.locals.back().names.insert(d.locals.back().names.end(), names.begin(), names.end());
    return;
  }
  d.locals.push_back({names, type, array, lo, hi});
}

int Generator::DeclareQuantity(Build& b, int type, Use use) {
  const std::string name = names_.Fresh(r_, 1, r_.Chance(0.25) ? 6 : 3);
  Declare(b.mproc, {name}, type);
  return NewQuantity(b, name, type, use);
}

// Appends a path's designator text (".A", ".H[2]", ".C[_J]") as parts.
std::vector<PathPart> WithSuffix(std::vector<PathPart> path, const std::string& suffix) {
  size_t at = 0;
  while (at < suffix.size()) {
    size_t next = suffix.find('.', at + 1);
    std::string seg = suffix.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    PathPart part{seg, std::nullopt};
    if (size_t br = seg.find('['); br != std::string::npos) {
      part.name = seg.substr(0, br);
      const std::string index = seg.substr(br + 1, seg.size() - br - 2);
      part.index = index.rfind("_J", 0) == 0 ? IndexExpr{true, index.size() > 2 ? std::stoi(index.substr(2)) : 0}
                                              : IndexExpr{false, std::stoi(index)};
    }
    path.push_back(part);
    at = next == std::string::npos ? suffix.size() : next;
  }
  return path;
}

// A call of QTLINTEG, QTLDERIV or QTLFIX on two scalars.
Call BuiltinCall(Builtin builtin, const std::vector<PathPart>& first, const std::vector<PathPart>& second) {
  Call c;
  c.builtin = builtin;
  c.args = {{first, ""}, {second, ""}};
  return c;
}

// QTLINTEG for every scalar of a state: its fixed scalars one by one, its
// VARRAY's in an MFOR over the size identifier.
void Generator::Integrate(Build& b, const std::vector<PathPart>& state, const std::vector<PathPart>& rate, int type) {
  for (const std::string& s : LeafSuffixes(m_, type))
    b.body.push_back({std::nullopt, {BuiltinCall(Builtin::kInteg, WithSuffix(state, s), WithSuffix(rate, s))}});
  if (!VarLen(type)) return;
  const VarrayPath v = FindVarrayPath(m_, type);
  Statement st;
  st.loop = LoopDef{1, 0, v.group};
  for (const std::string& e : LeafSuffixes(m_, v.elemType))
    st.calls.push_back(
        BuiltinCall(Builtin::kInteg, WithSuffix(state, v.path + "[_J]" + e), WithSuffix(rate, v.path + "[_J]" + e)));
  st.bareEnd = st.calls.size() > 1 && r_.Chance(0.3);
  b.body.push_back(st);
}

// A stream computed element by element: its first element from anything,
// each further one from the one before, in an MFOR up to the size less one.
bool Generator::AddElementChain(Build& b, int type) {
  const VarrayPath v = FindVarrayPath(m_, type);
  if (v.elemType != 0 || Dimension(m_, type) != 0) return false;
  const int y = DeclareQuantity(b, type, Use::kOutput);
  const std::vector<PathPart>& path = b.q[size_t(y)].path;
  b.q[size_t(y)].computed = true;
  // The first element's call may not read the stream it builds.
  b.q[size_t(y)].use = Use::kRate;
  std::vector<int> ins = PickInputs(b, {y}, r_.Int(1, 3), {});
  std::vector<Slot> inSlots;
  for (int i : ins) inSlots.push_back(SlotOf(b, i));
  Stage(b, {{WithSuffix(path, v.path + "[1]"), 0}}, inSlots);
  std::vector<int> extra;
  for (int k : PickInputs(b, {y}, r_.Int(0, 2), {}))
    if (b.q[size_t(k)].type == 0) extra.push_back(k);
  std::vector<Slot> loopIns{{WithSuffix(path, v.path + "[_J]"), 0}};
  for (int k : extra) loopIns.push_back(SlotOf(b, k));
  Stage(b, {{WithSuffix(path, v.path + "[_J+1]"), 0}}, loopIns, {}, LoopDef{1, -1, v.group});
  b.q[size_t(y)].use = Use::kOutput;
  return true;
}

// Scalar locals: computed ones, held ones, a state with its rate, a
// QTLDERIV of something, a fixing pair, a chain in an MFOR.
void Generator::AddScalarExtras(Build& b, double fixChance) {
  for (int n = r_.Int(0, 2); n > 0; --n) DeclareQuantity(b, 0, Use::kOutput);
  if (r_.Chance(0.3)) b.q[size_t(DeclareQuantity(b, 0, Use::kInput))].mustRead = true;
  if (!records_.empty() && r_.Chance(0.3)) DeclareQuantity(b, r_.Pick(records_), Use::kOutput);
  if (r_.Chance(0.35)) {
    const int x = DeclareQuantity(b, 0, Use::kState);
    const int dx = DeclareQuantity(b, 0, Use::kRate);
    Integrate(b, b.q[size_t(x)].path, b.q[size_t(dx)].path, 0);
    b.q[size_t(x)].computed = true;
    StageFor(b, {dx}, {}, {{dx, x}});
  }
  if (r_.Chance(fixChance)) {
    const int u = DeclareQuantity(b, 0, Use::kControl);
    const int z = DeclareQuantity(b, 0, Use::kTarget);
    b.q[size_t(u)].mustRead = true;
    // Z = c + gain*U + terms without U; QTLFIX moves U until Z is its X in.
    std::vector<int> ins = PickInputs(b, {z}, r_.Int(1, 5), {u});
    std::vector<Slot> inSlots;
    int ui = 0;
    for (size_t k = 0; k < ins.size(); ++k) {
      inSlots.push_back(SlotOf(b, ins[k]));
      if (ins[k] == u) ui = int(k);
    }
    const double gain = r_.Grid(100, 250, 100) * (r_.Chance(0.3) ? -1 : 1);
    Stage(b, {SlotOf(b, z)}, inSlots, {{0, ui, gain, true}});
    b.q[size_t(z)].computed = true;
    b.body.push_back({std::nullopt, {BuiltinCall(Builtin::kFix, b.q[size_t(u)].path, b.q[size_t(z)].path)}});
  }
  // Arrays over an MFOR: elements as quantities of their own.
  auto array = [&](int type, Use use, int lo, int hi) {
    const std::string name = names_.Fresh(r_, 1, 3);
    Declare(b.mproc, {name}, type, true, lo, hi);
    const int first = int(b.q.size());
    for (int k = lo; k <= hi; ++k) b.q.push_back({{{name, IndexExpr{false, k}}}, type, use});
    return first;
  };
  auto others = [&](int first, int count) {
    std::vector<Slot> extra;
    std::vector<int> outs;
    for (int k = 0; k < count; ++k) outs.push_back(first + k);
    for (int e : PickInputs(b, outs, r_.Int(0, 2), {}))
      if (e < first || e >= first + count) extra.push_back(SlotOf(b, e));
    return extra;
  };
  if (r_.Chance(0.3)) {
    // A chain A[lo] .. A[hi] of scalars or records: the first computed from
    // anything, each further one from the one before in an MFOR.
    const int type = !records_.empty() && r_.Chance(0.4) ? r_.Pick(records_) : 0;
    const int lo = r_.Int(0, 2), hi = lo + r_.Int(1, 3);
    const int first = array(type, Use::kOutput, lo, hi);
    const std::string& name = b.q[size_t(first)].path[0].name;
    StageFor(b, {first});
    std::vector<Slot> ins{{{{name, IndexExpr{true, -1}}}, type}};
    for (const Slot& s : others(first, hi - lo + 1)) ins.push_back(s);
    Stage(b, {{{{name, IndexExpr{true, 0}}}, type}}, ins, {}, LoopDef{lo + 1, hi, -1});
    for (int k = first; k <= first + hi - lo; ++k) b.q[size_t(k)].computed = true;
  }
  if (r_.Chance(0.2)) {
    // An array of states and one of their rates, in one MFOR: each rate's
    // call, then the QTLINTEG of its state.
    const int lo = r_.Int(0, 2), hi = lo + r_.Int(1, 3);
    const int xs = array(0, Use::kState, lo, hi), dxs = array(0, Use::kRate, lo, hi);
    const std::string &x = b.q[size_t(xs)].path[0].name, &dx = b.q[size_t(dxs)].path[0].name;
    std::vector<Slot> ins{{{{x, IndexExpr{true, 0}}}, 0}};
    for (const Slot& s : others(xs, 2 * (hi - lo + 1))) ins.push_back(s);
    const Call integ = BuiltinCall(Builtin::kInteg, {{x, IndexExpr{true, 0}}}, {{dx, IndexExpr{true, 0}}});
    Statement st{LoopDef{lo, hi, -1},
                 {StageCall({{{{dx, IndexExpr{true, 0}}}, 0}}, ins, {{0, 0, -r_.Grid(20, 200, 100), false}}), integ}};
    st.bareEnd = r_.Chance(0.3);
    b.body.push_back(st);
    for (int k = xs; k < dxs + hi - lo + 1; ++k) b.q[size_t(k)].computed = true;
  }
  if (r_.Chance(0.3)) {
    // QTLDERIV of a scalar: a computed one or an element of a stream.
    std::vector<std::vector<PathPart>> sources;
    for (const Quantity& q : b.q) {
      if (q.use == Use::kRate || q.use == Use::kSlope || q.use == Use::kTarget) continue;
      if (q.type == 0) sources.push_back(q.path);
      if (IsStream(q.type) && (q.use == Use::kOutput || q.use == Use::kState)) {
        const VarrayPath v = FindVarrayPath(m_, Formal(q.type));
        sources.push_back(WithSuffix(q.path, v.path + "[1]" + LeafSuffixes(m_, v.elemType)[0]));
      }
    }
    if (!sources.empty()) {
      const int d = DeclareQuantity(b, 0, Use::kSlope);
      b.body.push_back({std::nullopt, {BuiltinCall(Builtin::kDeriv, b.q[size_t(d)].path, r_.Pick(sources))}});
      b.q[size_t(d)].computed = true;
    }
  }
}

// A call for every quantity not computed yet, one to three at a time;
// a rate is anchored on its state (declared just before it).
void Generator::ComputeAll(Build& b) {
  for (;;) {
    std::vector<int> pending;
    for (size_t k = 0; k < b.q.size(); ++k)
      if (!b.q[k].computed && (b.q[k].use == Use::kOutput || b.q[k].use == Use::kRate)) pending.push_back(int(k));
    if (pending.empty()) return;
    r_.Shuffle(pending);
    std::vector<int> outs{pending[0]};
    std::vector<std::pair<int, int>> keys;
    if (IsStream(b.q[size_t(pending[0])].type)) keys.push_back(StreamKey(b.q[size_t(pending[0])].type));
    const size_t want = size_t(r_.Int(1, 3));
    for (size_t k = 1; k < pending.size() && outs.size() < want; ++k) {
      const int t = b.q[size_t(pending[k])].type;
      if (Conflicts(keys, t)) continue;
      if (IsStream(t)) keys.push_back(StreamKey(t));
      outs.push_back(pending[k]);
    }
    std::vector<std::pair<int, int>> selfPairs;
    for (int o : outs)
      if (b.q[size_t(o)].use == Use::kRate) selfPairs.push_back({o, o - 1});
    StageFor(b, outs, {}, selfPairs);
  }
}

void Generator::Finish(Build& b) {
  // Held quantities must be read by something.
  for (size_t k = 0; k < b.q.size(); ++k)
    if (b.q[k].mustRead && b.q[k].reads == 0) {
      int target = -1;
      for (size_t o = 0; o < b.q.size(); ++o)
        if (b.q[o].use == Use::kOutput && b.q[o].type == 0 && !b.q[o].computed) target = int(o);
      if (target < 0) target = DeclareQuantity(b, 0, Use::kOutput);
      StageFor(b, {target}, {int(k)});
    }
  ComputeAll(b);
  // The order of the statements is the modeller's: the solution does not depend on it.
  std::vector<Statement> body = std::move(b.body);
  if (r_.Chance(0.5)) r_.Shuffle(body);
  m_.mprocs[size_t(b.mproc)].body = std::move(body);
}

int Generator::BuildUnit(int family, bool allowAux) {
  const Family& f = families_[size_t(family)];
  Build b = StartMproc(names_.Fresh(r_, 2, r_.Chance(0.3) ? 5 : 3), r_.Chance(0.6) ? "M" : names_.Fresh(r_, 1, 2),
                       family);
  UnitInfo info{family, {}};
  // Ports: one or two inflows, an outflow, perhaps a control, perhaps a
  // stream of another family.
  std::vector<std::string> ins{names_.Fresh(r_, 1, r_.Chance(0.3) ? 5 : 2)};
  if (r_.Chance(0.2)) ins.push_back(names_.Fresh(r_, 1, 2));
  const std::string out = names_.Fresh(r_, 1, r_.Chance(0.3) ? 5 : 2);
  const int firstIn = AddParam(b, ins, f.formal, Use::kInput);
  const int outQ = AddParam(b, {out}, f.formal, Use::kOutput);
  b.q[size_t(firstIn)].mustRead = true;
  info.ports.assign(ins.size(), Port::kIn);
  info.ports.push_back(Port::kOut);
  if (r_.Chance(0.4)) {
    b.q[size_t(AddParam(b, {names_.Fresh(r_, 1, 3)}, 0, Use::kInput))].mustRead = true;
    info.ports.push_back(Port::kControl);
  }
  std::vector<int> aux;
  for (size_t k = 0; k < families_.size() && allowAux; ++k)
    if (VarLen(families_[k].formal) && (!b.varFamily || SizeGroup(families_[k].formal) != SizeGroup(f.formal)))
      aux.push_back(int(k));
  int auxType = -1;
  if (!aux.empty() && r_.Chance(0.3)) {
    info.auxFamily = r_.Pick(aux);
    auxType = families_[size_t(info.auxFamily)].formal;
    b.q[size_t(AddParam(b, {names_.Fresh(r_, 1, 3)}, auxType, Use::kInput))].mustRead = true;
    info.ports.push_back(Port::kAux);
  }
  // Internals of the port type (variable-length families), or locals of it.
  const int internals = b.varFamily ? r_.Int(1, 6) : r_.Int(0, 2);
  int made = 0;
  if (internals >= 2 && r_.Chance(0.6)) {
    const int x = DeclareQuantity(b, f.formal, Use::kState);
    const int dx = DeclareQuantity(b, f.formal, Use::kRate);
    Integrate(b, b.q[size_t(x)].path, b.q[size_t(dx)].path, f.formal);
    b.q[size_t(x)].computed = true;
    made = 2;
  }
  if (made < internals && b.varFamily && r_.Chance(0.3) && AddElementChain(b, f.formal)) ++made;
  if (made < internals && auxType >= 0 && r_.Chance(0.5)) {
    DeclareQuantity(b, auxType, Use::kOutput);
    ++made;
  }
  for (; made < internals; ++made) DeclareQuantity(b, f.formal, Use::kOutput);
  AddScalarExtras(b, 0.25);
  // The outflow reads the unit's streams.
  std::vector<int> must;
  for (size_t k = 0; k < b.q.size(); ++k)
    if (int(k) != outQ && b.q[k].type == f.formal && b.q[k].use != Use::kRate && r_.Chance(0.5)) must.push_back(int(k));
  if (must.size() > 4) must.resize(4);
  StageFor(b, {outQ}, must);
  Finish(b);
  units_[size_t(b.mproc)] = info;
  return b.mproc;
}

// An MPROC without MODID and without state: equation calls on its ports.
int Generator::BuildLink(int family) {
  Build b = StartMproc(names_.Fresh(r_, 2, 3), "", family);
  const int in = AddParam(b, {names_.Fresh(r_, 1, 2), names_.Fresh(r_, 1, 2)}, families_[size_t(family)].formal,
                          Use::kInput);
  b.q[size_t(in) + 1].use = Use::kOutput;
  StageFor(b, {in + 1}, {in});
  Finish(b);
  units_[size_t(b.mproc)] = {family, {Port::kIn, Port::kOut}, false};
  return b.mproc;
}

int Generator::UnitFor(int family, int depth, bool allowAux) {
  std::vector<int> reusable;
  for (int u : unitsOf_[family])
    if (allowAux || units_[size_t(u)].auxFamily < 0) reusable.push_back(u);
  if (!reusable.empty() && r_.Chance(0.35)) return r_.Pick(reusable);
  int u;
  if (depth < 2 && r_.Chance(0.25))
    u = BuildTrain(family, depth + 1);
  else if (r_.Chance(0.1))
    u = BuildLink(family);
  else
    u = BuildUnit(family, allowAux);
  unitsOf_[family].push_back(u);
  return u;
}

// A scalar for a unit's control port: one of the caller's, or a new one
// held or computed here.
std::vector<PathPart> Generator::ControlFor(Build& b) {
  // A whole scalar, or one of a record, an array or a stream.
  std::vector<std::vector<PathPart>> scalars;
  std::vector<int> from;
  for (size_t k = 0; k < b.q.size(); ++k) {
    const Quantity& q = b.q[k];
    if (q.use == Use::kRate || q.use == Use::kSlope || q.use == Use::kTarget) continue;
    std::vector<std::string> leaves = LeafSuffixes(m_, q.type);
    if (VarLen(q.type)) {
      const VarrayPath v = FindVarrayPath(m_, q.type);
      leaves.push_back(v.path + "[1]" + LeafSuffixes(m_, v.elemType).back());
    }
    scalars.push_back(WithSuffix(q.path, r_.Pick(leaves)));
    from.push_back(int(k));
  }
  if (scalars.empty() || r_.Chance(0.4)) {
    const int k = DeclareQuantity(b, 0, r_.Chance(0.5) ? Use::kInput : Use::kOutput);
    ++b.q[size_t(k)].reads;
    return b.q[size_t(k)].path;
  }
  const size_t pick = size_t(r_.Int(0, int(scalars.size()) - 1));
  ++b.q[size_t(from[pick])].reads;
  return scalars[pick];
}

// A stream of another family for a unit's aux port: SYSTEM's, held or computed.
std::vector<PathPart> Generator::AuxFor(Build& b, int family) {
  const Family& f = families_[size_t(family)];
  std::vector<int> fits;
  for (size_t k = 0; k < b.q.size(); ++k)
    if (IsStream(b.q[k].type) && Formal(b.q[k].type) == f.formal && b.q[k].path.size() == 1 &&
        !b.q[k].path[0].index && b.q[k].use != Use::kRate)
      fits.push_back(int(k));
  const int k = !fits.empty() && r_.Chance(0.5)
                    ? r_.Pick(fits)
                    : DeclareQuantity(b, r_.Pick(f.fixed), r_.Chance(0.5) ? Use::kInput : Use::kOutput);
  ++b.q[size_t(k)].reads;
  return b.q[size_t(k)].path;
}

Call Generator::CallUnit(Build& b, int unit, const std::vector<PathPart>& in, const std::vector<PathPart>& out,
                         int second) {
  const UnitInfo& info = units_[size_t(unit)];
  Call c;
  c.mproc = unit;
  if (info.modid) c.moduleId = names_.Fresh(r_, 1, r_.Chance(0.2) ? 5 : 2);
  bool firstIn = true;
  for (Port p : info.ports) {
    if (p == Port::kIn) {
      c.args.push_back({firstIn || second < 0 ? in : b.q[size_t(second)].path, ""});
      if (!firstIn && second >= 0) ++b.q[size_t(second)].reads;
      firstIn = false;
    } else if (p == Port::kOut) {
      c.args.push_back({out, ""});
    } else if (p == Port::kControl) {
      c.args.push_back({ControlFor(b), ""});
    } else {
      c.args.push_back({AuxFor(b, info.auxFamily), ""});
    }
  }
  return c;
}

int Generator::BuildTrain(int family, int depth) {
  const Family& f = families_[size_t(family)];
  Build b = StartMproc(names_.Fresh(r_, 2, 4), r_.Chance(0.5) ? "M" : names_.Fresh(r_, 1, 2), family);
  const int inQ = AddParam(b, {names_.Fresh(r_, 1, 2), names_.Fresh(r_, 1, 2)}, f.formal, Use::kInput);
  const int outQ = inQ + 1;
  b.q[size_t(outQ)].use = Use::kOutput;
  b.q[size_t(inQ)].mustRead = true;
  int current = inQ;
  const int segments = r_.Int(1, 3);
  for (int s = 0; s < segments; ++s) {
    const int next = s + 1 == segments ? outQ : DeclareQuantity(b, f.formal, Use::kOutput);
    if (!b.varFamily && r_.Chance(0.3)) {
      // A cascade of units in an MFOR over a local array of the port type.
      const int lo = r_.Int(0, 1), n = r_.Int(2, 3);
      const std::string arr = names_.Fresh(r_, 1, 2);
      Declare(b.mproc, {arr}, f.formal, true, lo, lo + n);
      b.q.push_back({{{arr, IndexExpr{false, lo}}}, f.formal, Use::kOutput});
      StageFor(b, {int(b.q.size()) - 1}, {current});
      const int unit = UnitFor(family, depth + 1, false);
      b.body.push_back({LoopDef{lo + 1, lo + n, -1},
                        {CallUnit(b, unit, {{arr, IndexExpr{true, -1}}}, {{arr, IndexExpr{true, 0}}})}});
      b.q.push_back({{{arr, IndexExpr{false, lo + n}}}, f.formal, Use::kInput});
      StageFor(b, {next}, {int(b.q.size()) - 1});
    } else {
      const int unit = UnitFor(family, depth + 1, false);
      b.body.push_back({std::nullopt, {CallUnit(b, unit, b.q[size_t(current)].path, b.q[size_t(next)].path, current)}});
      ++b.q[size_t(current)].reads;
      b.q[size_t(next)].computed = true;
    }
    current = next;
  }
  AddScalarExtras(b, 0.15);
  Finish(b);
  units_[size_t(b.mproc)] = {family, {Port::kIn, Port::kOut}, true};
  return b.mproc;
}

// One piece of SYSTEM's train from the stream `current` to a new one.
void Generator::Segment(Build& b, int family, int member, int& current, int depth) {
  const int kind = r_.Int(0, 9);
  const int next = DeclareQuantity(b, member, Use::kOutput);
  if (kind < 2) {
    StageFor(b, {next}, {current});
  } else if (kind < 4) {
    // Units in an MFOR over an array of the member: _J from lo+1 with
    // [_J-1] and [_J], or from lo with [_J] and [_J+1]; the bound perhaps
    // a directive constant; perhaps a reading of each unit's outflow in
    // the same loop.
    const int lo = r_.Int(0, 2), n = r_.Int(2, 3);
    const std::string arr = names_.Fresh(r_, 1, 3);
    Declare(b.mproc, {arr}, member, true, lo, lo + n);
    LoopDef loop = r_.Chance(0.5) ? LoopDef{lo + 1, lo + n, -1} : LoopDef{lo, lo + n - 1, -1};
    const int shift = loop.start == lo ? 1 : 0;
    if (r_.Chance(0.3)) {
      const std::string c = names_.Fresh(r_, 1, 2);
      m_.constants.push_back({c, lo + n});
      m_.mprocs[size_t(b.mproc)].locals.back().hiConstant = c;
      if (shift == 0) loop.endConstant = c;
    }
    b.q.push_back({{{arr, IndexExpr{false, lo}}}, member, Use::kOutput});
    StageFor(b, {int(b.q.size()) - 1}, {current});
    const int unit = UnitFor(family, depth, true);
    Statement st{loop, {CallUnit(b, unit, {{arr, IndexExpr{true, shift - 1}}}, {{arr, IndexExpr{true, shift}}})}};
    if (r_.Chance(0.3)) {
      const std::string mon = names_.Fresh(r_, 1, 3);
      Declare(b.mproc, {mon}, 0, true, loop.start, loop.end);
      st.calls.push_back(StageCall({{{{mon, IndexExpr{true, 0}}}, 0}}, {{{{arr, IndexExpr{true, shift}}}, member}}));
      for (int k = loop.start; k <= loop.end; ++k) b.q.push_back({{{mon, IndexExpr{false, k}}}, 0, Use::kOutput, true});
      st.bareEnd = r_.Chance(0.3);
    }
    b.body.push_back(st);
    b.q.push_back({{{arr, IndexExpr{false, lo + n}}}, member, Use::kInput});
    StageFor(b, {next}, {int(b.q.size()) - 1});
  } else {
    const int unit = UnitFor(family, depth, true);
    b.body.push_back({std::nullopt, {CallUnit(b, unit, b.q[size_t(current)].path, b.q[size_t(next)].path, current)}});
    ++b.q[size_t(current)].reads;
    b.q[size_t(next)].computed = true;
  }
  current = next;
}

void Generator::BuildSystem() {
  Build b = StartMproc("SYSTEM", "", -1);
  const int trains = r_.Chance(0.3) ? 2 : 1;
  for (int t = 0; t < trains; ++t) {
    // The first train on the richest family; a second on any.
    const int family = t == 0 ? int(families_.size()) - 1 - r_.Int(0, families_.size() > 2 ? 1 : 0)
                              : r_.Int(0, int(families_.size()) - 1);
    const int member = r_.Pick(families_[size_t(family)].fixed);
    const int feed = DeclareQuantity(b, member, Use::kInput);
    b.q[size_t(feed)].mustRead = true;
    int current = feed;
    int rec = -1;
    if (r_.Chance(0.7)) {
      // The recycle: the feed and the stream from the train's end mixed.
      rec = DeclareQuantity(b, member, Use::kOutput);
      const int mixed = DeclareQuantity(b, member, Use::kOutput);
      StageFor(b, {mixed}, {feed, rec});
      current = mixed;
    }
    for (int s = r_.Int(1, large_ ? 5 : 3); s > 0; --s) Segment(b, family, member, current, 0);
    if (rec >= 0) {
      const int prod = DeclareQuantity(b, member, Use::kOutput);
      StageFor(b, r_.Chance(0.5) ? std::vector<int>{rec, prod} : std::vector<int>{rec}, {current});
      if (!b.q[size_t(prod)].computed) StageFor(b, {prod}, {current});
    }
  }
  AddScalarExtras(b, 0.3);
  // Inputs driven by ADDSET: held scalars of SYSTEM.
  for (const Quantity& q : b.q)
    if (q.use == Use::kInput && q.type == 0 && q.path.size() == 1 && !q.path[0].index && r_.Chance(0.4))
      m_.drives.push_back({"_X." + q.path[0].name, r_.Grid(-10, 30, 10), r_.Grid(1, 10, 10), r_.Grid(2, 15, 10)});
  Finish(b);
}

// Callees before their callers, SYSTEM last: a call names only an MPROC
// defined above it.
void Generator::Reorder() {
  const size_t n = m_.mprocs.size();
  std::vector<int> order, state(n, 0);
  auto visit = [&](auto& self, int k) -> void {
    if (state[size_t(k)]) return;
    state[size_t(k)] = 1;
    for (const Statement& st : m_.mprocs[size_t(k)].body)
      for (const Call& c : st.calls)
        if (c.mproc >= 0) self(self, c.mproc);
    order.push_back(k);
  };
  for (size_t k = 0; k < n; ++k)
    if (m_.mprocs[k].system) visit(visit, int(k));
  std::vector<int> renumber(n, -1);
  std::vector<MprocDef> sorted;
  for (size_t k = 0; k < order.size(); ++k) {
    renumber[size_t(order[k])] = int(k);
    sorted.push_back(std::move(m_.mprocs[size_t(order[k])]));
  }
  for (MprocDef& d : sorted)
    for (Statement& st : d.body)
      for (Call& c : st.calls)
        if (c.mproc >= 0) c.mproc = renumber[size_t(c.mproc)];
  m_.mprocs = std::move(sorted);
}

GeneratedModel Generator::Run() {
  m_.name = "GEN" + std::to_string(seed_ % 100000);
  m_.description = m_.name + ": generated by the road test from seed " + std::to_string(seed_) + ".";
  for (int n = r_.Chance(0.4) ? r_.Int(1, 2) : 0; n > 0; --n)
    m_.globals.push_back({names_.Fresh(r_, 2, 3), r_.Grid(20, 100, 100)});
  large_ = r_.Chance(0.3);
  MakeTypes();
  BuildSystem();
  Reorder();
  for (EqProc& p : m_.eqprocs)
    if (r_.Chance(0.2)) p.comment = Comment();
  const double steps[] = {0.25, 0.5, 1};
  m_.tstep = steps[r_.Int(0, 2)];
  m_.tstart = r_.Chance(0.7) ? 0 : r_.Grid(1, 10, 2);
  m_.steps = r_.Int(2, 10);
  if (r_.Chance(0.3)) m_.newtonTol = r_.Chance(0.5) ? 1e-10 : 1e-8;
  return m_;
}

}  // namespace

GeneratedModel GenerateModel(uint64_t seed) {
  // A draw too large for the reference's dense algebra is drawn again,
  // from the same seed: the seed still names one model.
  for (uint64_t attempt = 0;; ++attempt) {
    GeneratedModel m = Generator(seed, attempt).Run();
    Expansion e = Expand(m);
    if (int(e.plain.names.size()) <= kMaxVariables || attempt >= 50) return m;
  }
}

std::vector<double> ChooseXIn(const PlainModel& plain, uint64_t seed) {
  Rng r(seed ^ 0x5A5A5A5AC3C3C3C3ull);
  const size_t n = plain.names.size();
  std::vector<int> kind(n, 0);  // 0 free guess, 1 held, 2 integrated, 3 fixed target
  std::vector<bool> computed(n, false);
  for (const PlainEquation& e : plain.equations) {
    computed[size_t(e.out)] = true;
    if (e.kind == PlainEquation::kInteg) kind[size_t(e.out)] = 2;
    if (e.kind == PlainEquation::kFix) kind[size_t(e.in)] = 3;
  }
  std::vector<double> x(n, 0.0);
  for (size_t k = 0; k < n; ++k) {
    if (!computed[k] && kind[k] == 0) kind[k] = 1;
    switch (kind[k]) {
      case 1: x[k] = r.Grid(-20, 60, 20); break;
      case 2: x[k] = r.Grid(0, 40, 20); break;
      case 3: x[k] = r.Grid(-20, 40, 20); break;
      default: x[k] = r.Chance(0.6) ? 0.0 : r.Grid(-20, 20, 20);
    }
  }
  return x;
}

}  // namespace krv::rt::gen
