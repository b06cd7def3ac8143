// Test helper: a generated model's state laid out and its calls expanded into scalar equations, independently of Foreparse.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>

#include "runtime/tests/generated_model.h"

namespace krv::rt::gen {

// Counts the scalar variables in the fixed part of a type: type 0 is one scalar, arrays multiply
// by their count, and variable-length fields add nothing. For example, a type with one scalar
// field and a three-element scalar array gives 1 + 3 = 4.
int Dimension(const GeneratedModel& m, int type) {
  if (type == 0) return 1;
  int n = 0;
  for (const FieldDef& f : m.types[type].fields)
    if (!f.varray) n += Dimension(m, f.type) * (f.array ? f.count : 1);
  return n;
}

namespace {

// Names are appended depth-first in field order, the same order FieldDef offsets follow, so the
// k-th name belongs to the variable at base + k. Array elements carry their declared index, so lo
// = 0 and count = 2 give "[0]" and "[1]".
void AddSuffixes(const GeneratedModel& m, int type, const std::string& prefix, std::vector<std::string>& out) {
  if (type == 0) {
    out.push_back(prefix);
    return;
  }
  for (const FieldDef& f : m.types[type].fields) {
    if (f.varray) continue;
    if (!f.array) {
      AddSuffixes(m, f.type, prefix + "." + f.name, out);
      continue;
    }
    for (int k = 0; k < f.count; ++k)
      AddSuffixes(m, f.type, prefix + "." + f.name + "[" + std::to_string(f.lo + k) + "]", out);
  }
}

}  // namespace

// With an empty prefix, every suffix starts with "." and a plain scalar type yields one empty
// string.
std::vector<std::string> LeafSuffixes(const GeneratedModel& m, int type) {
  std::vector<std::string> out;
  AddSuffixes(m, type, "", out);
  return out;
}

// Follows the last field of each type down to the variable-length array, collecting ".name" for
// each step; it returns the element type and the group of the type that holds the array. The walk
// stops at a scalar or a type with no fields and then asserts.
VarrayPath FindVarrayPath(const GeneratedModel& m, int type) {
  VarrayPath v;
  for (int t = type; t > 0 && !m.types[t].fields.empty();) {
    const FieldDef& last = m.types[t].fields.back();
    v.path += "." + last.name;
    if (last.varray) {
      v.elemType = last.type;
      v.group = m.types[t].group;
      return v;
    }
    t = last.type;
  }
  assert(false && "not a variable-length type");
  return v;
}

// Descends through last fields while their type belongs to a group, then returns the count of the
// final last field as the number of elements. Each type visited is expected to have at least one
// field.
int ElementCount(const GeneratedModel& m, int fixedType) {
  int t = fixedType;
  for (;;) {
    const FieldDef& last = m.types[t].fields.back();
    if (last.type > 0 && m.types[last.type].group >= 0) {
      t = last.type;
      continue;
    }
    return last.count;
  }
}

// Each shape here is paired with its derivative in ShapeSlope; at x = 0 every shape except kCos
// and kHypot has value 0, and kCos and kHypot give 1.
double ShapeValue(Shape s, double x) {
  switch (s) {
    case Shape::kLinear: return x;
    case Shape::kSin: return std::sin(x);
    case Shape::kCos: return std::cos(x);
    case Shape::kArctan: return std::atan(x);
    case Shape::kRational: return x / (1 + x * x);
    case Shape::kHypot: return std::sqrt(1 + x * x);
  }
  // Reached only for a value outside the listed enumerators; it acts as the linear shape.
  return x;
}

// Derivatives of ShapeValue; kRational gives (1 - x²)/(1 + x²)², which is 1 at x = 0 and 0 at x =
// 1.
double ShapeSlope(Shape s, double x) {
  switch (s) {
    case Shape::kLinear: return 1;
    case Shape::kSin: return std::cos(x);
    case Shape::kCos: return -std::sin(x);
    case Shape::kArctan: return 1 / (1 + x * x);
    case Shape::kRational: return (1 - x * x) / ((1 + x * x) * (1 + x * x));
    case Shape::kHypot: return x / std::sqrt(1 + x * x);
  }
  return 1;
}

namespace {

// A place in the state: the (fixed) type found there, its first variable,
// and an array still to be indexed.
struct Address {
  // Type 0 means a single scalar, as in Dimension.
  int type = 0;
  // Variable number of the first scalar at this place.
  long base = 0;
  // When true, lo and count describe an index not yet applied, and no field may be selected until
  // it is.
  bool array = false;
  int lo = 1, count = 1;
};

// A variable-length internal of an MPROC, with the static type the rules
// give it in the MPROC.
struct Slot {
  std::string name;
  int type = 0;
};

struct MprocLayout {
  int localsType = -1;          // index into the expansion's types
  std::vector<Slot> internals;  // declared ones first, then those calls bring
  // Keyed by upper-cased parameter name, as every lookup in this file is case-insensitive.
  std::map<std::string, int> paramTypes;
};

// The loop value of a call outside any MFOR.
constexpr int kNoLoop = INT_MIN;

// One MPROC instance during the walk; its parameters, locals record and internals all point into
// the caller's state numbering.
struct Frame {
  int mproc = 0;
  std::map<std::string, Address> params;
  long localsBase = 0;
  std::map<std::string, Address> internals;
  std::map<int, int> sizes;  // group -> element count
};

std::string Upper(std::string s) {
  // The cast to unsigned char keeps std::toupper defined for negative char values.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Run lays out every MPROC, then walks SYSTEM's body recursively, turning each call into plain
// equations and incidences.
class Expander {
 public:
  explicit Expander(const GeneratedModel& model) : m_(model) {}

  Expansion Run();

 private:
  // Only the first error is kept, and expansion carries on, so the reported message names the
  // earliest cause.
  void Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
  }
  const FieldDef* FindField(int type, const std::string& name, long* offset) const;
  int StaticType(int mproc, const std::vector<PathPart>& path);
  void Layout(int mproc);
  int LoopEnd(const LoopDef& loop, const Frame& frame) const;
  std::optional<Address> Resolve(const Frame& frame, const std::vector<PathPart>& path, int j);
  void Walk(const Frame& frame);
  void ExpandEqCall(const Frame& frame, const Call& call, int j);
  void ExpandBuiltin(const Frame& frame, const Call& call, int j);
  void ExpandMprocCall(const Frame& frame, const Call& call, int j);
  long LeafNumber(const Address& a, int formalType, const LeafRef& ref, int k, int n) const;

  GeneratedModel m_;  // a copy: the MPROCs' locals types join its types
  std::vector<MprocLayout> layouts_;
  PlainModel plain_;
  std::string error_;
  // Current nesting of Walk, bounded there.
  int depth_ = 0;
};

// Case-insensitive linear search; the offset is the summed dimension of the fixed fields before
// the match. For fields a (scalar), b (array of 3 scalars), c, field c sits at offset 4. Scalars
// (type <= 0) have no fields.
const FieldDef* Expander::FindField(int type, const std::string& name, long* offset) const {
  long at = 0;
  if (type <= 0) return nullptr;
  for (const FieldDef& f : m_.types[type].fields) {
    if (Upper(f.name) == Upper(name)) {
      if (offset) *offset = at;
      return &f;
    }
    if (!f.varray) at += long(Dimension(m_, f.type)) * (f.array ? f.count : 1);
  }
  return nullptr;
}

// The type a path denotes in an MPROC, from its declarations alone.
int Expander::StaticType(int mproc, const std::vector<PathPart>& path) {
  // Roots are looked up as parameters first, then internals, then fields of the locals record, the
  // same order Resolve uses.
  const MprocLayout& l = layouts_[mproc];
  const std::string& root = path[0].name;
  int type = -1;
  if (auto it = l.paramTypes.find(Upper(root)); it != l.paramTypes.end()) type = it->second;
  for (const Slot& s : l.internals)
    if (type < 0 && Upper(s.name) == Upper(root)) type = s.type;
  if (type < 0 && l.localsType >= 0)
    if (const FieldDef* f = FindField(l.localsType, root, nullptr)) type = f->type;
  if (type < 0) {
    Fail("no " + root + " in MPROC " + m_.mprocs[mproc].name);
    return 0;
  }
  // Indexes on path parts are ignored; only field names are followed.
  for (size_t k = 1; k < path.size(); ++k) {
    const FieldDef* f = FindField(type, path[k].name, nullptr);
    if (!f) {
      Fail("no field " + path[k].name + " in " + m_.types[type].name);
      return 0;
    }
    type = f->type;
  }
  return type;
}

// The MPROC's locals record and internals, as its declarations and the
// calls in its body make them; the record joins the types as "_" + name.
void Expander::Layout(int mproc) {
  // Reads the callees' layouts, so a callee must have a lower index than its caller; a callee laid
  // out later still shows localsType -1 and no internals here.
  const MprocDef& d = m_.mprocs[mproc];
  MprocLayout& l = layouts_[mproc];
  for (const MprocDef::ParamGroup& g : d.params)
    for (const std::string& n : g.names) l.paramTypes[Upper(n)] = g.type;
  TypeDef locals;
  locals.name = "_" + (d.system ? std::string("SYSTEM") : d.name);
  for (const LocalDecl& decl : d.locals)
    for (const std::string& n : decl.names) {
      // Variable-length locals have no fixed size, so they become internals placed outside the
      // record.
      if (m_.types[decl.type].varLength)
        l.internals.push_back({n, decl.type});
      else
        locals.fields.push_back({n, decl.type, decl.array, decl.lo, decl.hi - decl.lo + 1, false});
    }
  // The locals record so far, so that the calls' arguments resolve.
  l.localsType = int(m_.types.size());
  // The record is added before the body is scanned, so StaticType can find locals named in call
  // arguments.
  m_.types.push_back(locals);
  for (const Statement& st : d.body) {
    const bool looped = st.loop.has_value();
    // A looped call gets one callee record per loop value: a loop 2..4 makes an array with lo 2
    // and count 3.
    const int lo = looped ? st.loop->start : 1, count = looped ? st.loop->end - st.loop->start + 1 : 1;
    for (const Call& c : st.calls) {
      // Only MPROC calls add records and internals.
      if (c.mproc < 0) continue;
      const MprocLayout& q = layouts_[c.mproc];
      const MprocDef& qd = m_.mprocs[c.mproc];
      // A record array needs its size at layout time, which a group-sized loop does not give.
      if (looped && st.loop->sizeGroup >= 0) Fail("an MPROC call in a loop of variable range");
      // The callee's record becomes a field named by the call's moduleId; a call with an empty
      // moduleId adds none.
      if (q.localsType >= 0 && !c.moduleId.empty())
        m_.types[l.localsType].fields.push_back({c.moduleId, q.localsType, looped, lo, count, false});
      // The callee's variable-length formals bound to the arguments' types.
      std::map<int, int> bound;
      // a counts formals across all parameter groups in order, and bound maps each variable-length
      // formal type to its argument's static type; emplace keeps the first binding.
      size_t a = 0;
      for (const MprocDef::ParamGroup& g : qd.params)
        for (size_t n = 0; n < g.names.size(); ++n, ++a)
          if (m_.types[g.type].varLength && a < c.args.size()) bound.emplace(g.type, StaticType(mproc, c.args[a].path));
      // A callee internal takes its bound type: if that type is still variable-length it moves up
      // as an internal of this MPROC, otherwise it becomes a record field named moduleId_name.
      for (const Slot& in : q.internals) {
        auto b = bound.find(in.type);
        if (b == bound.end()) {
          Fail("internal " + in.name + " of " + qd.name + " unbound");
          continue;
        }
        const std::string name = c.moduleId + "_" + in.name;
        if (m_.types[b->second].varLength) {
          if (looped) Fail("a variable-length internal in a loop");
          l.internals.push_back({name, b->second});
        } else {
          m_.types[l.localsType].fields.push_back({name, b->second, looped, lo, count, false});
        }
      }
    }
  }
  // A record with no fields is dropped; pop_back removes it because it is the type this call
  // pushed last.
  if (m_.types[l.localsType].fields.empty()) {
    m_.types.pop_back();
    l.localsType = -1;
  }
}

// A group-sized loop ends at the group's element count plus loop.end: size 5 with end -1 gives 4.
// An unknown group returns start - 1, so the loop runs zero times.
int Expander::LoopEnd(const LoopDef& loop, const Frame& frame) const {
  if (loop.sizeGroup < 0) return loop.end;
  auto it = frame.sizes.find(loop.sizeGroup);
  return it == frame.sizes.end() ? loop.start - 1 : it->second + loop.end;
}

// Places a path in the state numbering, starting from the frame's addresses. j is added to loop
// indexes.
std::optional<Address> Expander::Resolve(const Frame& frame, const std::vector<PathPart>& path, int j) {
  const MprocLayout& l = layouts_[frame.mproc];
  const std::string& root = path[0].name;
  std::optional<Address> at;
  if (auto it = frame.params.find(Upper(root)); it != frame.params.end()) at = it->second;
  if (!at)
    if (auto it = frame.internals.find(Upper(root)); it != frame.internals.end()) at = it->second;
  if (!at && l.localsType >= 0) {
    long offset = 0;
    if (const FieldDef* f = FindField(l.localsType, root, &offset))
      at = Address{f->type, frame.localsBase + offset, f->array, f->lo, f->count};
  }
  if (!at) {
    Fail("cannot place " + root);
    return std::nullopt;
  }
  for (size_t k = 0; k < path.size(); ++k) {
    if (k > 0) {
      long offset = 0;
      // A field cannot be selected from an array that is not yet indexed, and a variable-length
      // field cannot be named.
      const FieldDef* f = at->array ? nullptr : FindField(at->type, path[k].name, &offset);
      if (!f || f->varray) {
        Fail("cannot place " + path[k].name);
        return std::nullopt;
      }
      *at = Address{f->type, at->base + offset, f->array, f->lo, f->count};
    }
    if (!path[k].index) continue;
    const int index = path[k].index->value + (path[k].index->loop ? j : 0);
    if (!at->array || index < at->lo || index >= at->lo + at->count) {
      Fail("index " + std::to_string(index) + " outside " + path[k].name);
      return std::nullopt;
    }
    // For an array with lo 1 of two-scalar elements at base 10, index 3 moves base to 10 + 2·2 =
    // 14.
    at->base += long(index - at->lo) * Dimension(m_, at->type);
    at->array = false;
  }
  return at;
}

// The variable number of a scalar of a parameter placed at `a`.
long Expander::LeafNumber(const Address& a, int formalType, const LeafRef& ref, int k, int n) const {
  // A fixed leaf is an offset from the base. An element scalar lies after the fixed part: with
  // fixed dimension 2, element dimension 3, k = 2 and elemLeaf 1, it is base + 2 + 3 + 1 = base +
  // 6.
  if (ref.leaf >= 0) return a.base + ref.leaf;
  const VarrayPath v = FindVarrayPath(m_, formalType);
  int index = k;
  // kReverse with n = 4 maps k = 1 to element 4.
  if (ref.index == ElementIndex::kReverse) index = n + 1 - k;
  if (ref.index == ElementIndex::kFirst) index = 1;
  if (ref.index == ElementIndex::kLast) index = n;
  return a.base + Dimension(m_, formalType) + long(index - 1) * Dimension(m_, v.elemType) + ref.elemLeaf;
}

// Resolves and checks every argument, records each group's element count, emits one equation per
// target scalar, then the incidences from inputs to outputs.
void Expander::ExpandEqCall(const Frame& frame, const Call& call, int j) {
  const EqProc& p = m_.eqprocs[call.eq];
  if (call.args.size() != p.params.size()) {
    Fail("argument count of " + p.name);
    return;
  }
  std::vector<Address> at(p.params.size());
  std::vector<double> literal(p.params.size(), 0);
  std::map<int, int> sizes;
  for (size_t k = 0; k < p.params.size(); ++k) {
    const EqParam& f = p.params[k];
    if (f.mode == EqParam::kValue) {
      // strtod yields 0 when the text holds no number.
      literal[k] = std::strtod(call.args[k].literal.c_str(), nullptr);
      continue;
    }
    auto a = Resolve(frame, call.args[k].path, j);
    if (!a) return;
    at[k] = *a;
    if (m_.types[f.type].varLength) {
      // A variable-length formal takes a fixed type of the same group, whose ElementCount supplies
      // the group's size; all arguments of one group must agree on it.
      if (m_.types[a->type].group != m_.types[f.type].group || m_.types[a->type].varLength) {
        Fail("argument of " + p.name + " not a member of the group");
        return;
      }
      const int group = FindVarrayPath(m_, f.type).group;
      const int n = ElementCount(m_, a->type);
      if (auto [it, fresh] = sizes.emplace(group, n); !fresh && it->second != n) Fail("two members of one group");
    } else if (a->type != f.type || a->array) {
      Fail("argument type of " + p.name);
      return;
    }
  }
  // Element count of a parameter's group, or 0 for a fixed formal.
  auto count = [&](int param) {
    const int type = p.params[param].type;
    return m_.types[type].varLength ? sizes[FindVarrayPath(m_, type).group] : 0;
  };
  // Every scalar of a parameter, in the map's order.
  auto leaves = [&](int param) {
    // The scalars of an argument are contiguous from its base, fixed part first, then count(param)
    // elements.
    std::vector<int> out;
    const int n = Dimension(m_, p.params[param].type) +
                  (m_.types[p.params[param].type].varLength
                       ? count(param) * Dimension(m_, FindVarrayPath(m_, p.params[param].type).elemType)
                       : 0);
    for (int k = 0; k < n; ++k) out.push_back(int(at[param].base + k));
    return out;
  };
  for (const Assignment& as : p.body) {
    const int n = count(as.target.param);
    // A target naming a fixed leaf gives one equation, otherwise one per element k = 1..n.
    const int elements = as.target.leaf >= 0 ? 1 : n;
    for (int k = 1; k <= elements; ++k) {
      PlainEquation e;
      e.out = int(LeafNumber(at[as.target.param], p.params[as.target.param].type, as.target, k, n));
      e.constant = as.constant;
      for (const Term& t : as.terms) {
        PlainTerm pt;
        pt.shape = t.shape;
        pt.coef = t.coef;
        const int tn = count(t.ref.param);
        // Scales by the element's position: coef 3 with k = 2 and n = 4 becomes 1.5.
        if (t.byK) pt.coef = pt.coef * k / n;
        if (t.factor >= 0) pt.coef *= literal[t.factor];
        // Multiplies by every global with that exact name; no match leaves the coefficient
        // unchanged.
        if (!t.global.empty())
          for (const GlobalParam& g : m_.globals)
            if (g.name == t.global) pt.coef *= g.value;
        // A mean term reads all tn elements of its parameter in one term; otherwise it reads
        // element k of it.
        if (t.mean) {
          for (int q = 1; q <= tn; ++q)
            pt.vars.push_back(int(LeafNumber(at[t.ref.param], p.params[t.ref.param].type, t.ref, q, tn)));
        } else {
          pt.vars.push_back(int(LeafNumber(at[t.ref.param], p.params[t.ref.param].type, t.ref, k, tn)));
        }
        e.terms.push_back(pt);
      }
      plain_.equations.push_back(e);
    }
  }
  std::vector<int> ins, outs;
  for (size_t k = 0; k < p.params.size(); ++k) {
    if (p.params[k].mode == EqParam::kValue) continue;
    std::vector<int> l = leaves(int(k));
    (p.params[k].mode == EqParam::kIn ? ins : outs).insert((p.params[k].mode == EqParam::kIn ? ins : outs).end(),
                                                          l.begin(), l.end());
  }
  // XDXPROC pairs outputs and inputs position by position, up to the shorter list; other EQPROCs
  // link every output to every input, so 2 outputs and 3 inputs give 6 incidences.
  if (p.xdx) {
    if (ins.size() != outs.size()) Fail("XDXPROC " + p.name + " pairs unequal lists");
    for (size_t k = 0; k < std::min(ins.size(), outs.size()); ++k) plain_.incidences.push_back({outs[k], ins[k], 0, 0});
  } else {
    for (int o : outs)
      for (int i : ins) plain_.incidences.push_back({o, i, 0, 0});
  }
}

// First argument is the computed scalar, second the one read.
void Expander::ExpandBuiltin(const Frame& frame, const Call& call, int j) {
  if (call.args.size() != 2) {
    Fail("a built-in call takes two arguments");
    return;
  }
  auto out = Resolve(frame, call.args[0].path, j);
  auto in = Resolve(frame, call.args[1].path, j);
  if (!out || !in) return;
  if (out->type != 0 || in->type != 0 || out->array || in->array) {
    Fail("a built-in call on a non-scalar");
    return;
  }
  PlainEquation e;
  e.out = int(out->base);
  e.in = int(in->base);
  e.kind = call.builtin == Builtin::kFix     ? PlainEquation::kFix
           : call.builtin == Builtin::kInteg ? PlainEquation::kInteg
                                             : PlainEquation::kDeriv;
  plain_.equations.push_back(e);
  // The third value marks a fixing pair; the fourth is 1 for INTEG, 2 for DERIV, 0 otherwise.
  plain_.incidences.push_back({e.out, e.in, call.builtin == Builtin::kFix ? 1 : 0,
                               call.builtin == Builtin::kInteg ? 1 : call.builtin == Builtin::kDeriv ? 2 : 0});
}

// Binds each formal to its argument's place in the caller's state and takes the child's group
// sizes from those arguments. Type mismatches are reported but binding continues. It then walks
// the callee's body.
void Expander::ExpandMprocCall(const Frame& frame, const Call& call, int j) {
  const MprocDef& q = m_.mprocs[call.mproc];
  const MprocLayout& ql = layouts_[call.mproc];
  const bool looped = j != kNoLoop;
  Frame child;
  child.mproc = call.mproc;
  size_t a = 0;
  for (const MprocDef::ParamGroup& g : q.params)
    for (const std::string& n : g.names) {
      if (a >= call.args.size()) {
        Fail("too few arguments for " + q.name);
        return;
      }
      auto at = Resolve(frame, call.args[a++].path, j);
      if (!at) return;
      if (m_.types[g.type].varLength) {
        const int group = FindVarrayPath(m_, g.type).group;
        if (m_.types[at->type].group != m_.types[g.type].group) Fail("argument of " + q.name + " not in the group");
        child.sizes[group] = ElementCount(m_, at->type);
      } else if (at->type != g.type || at->array) {
        Fail("argument type for " + q.name);
      }
      child.params[Upper(n)] = *at;
    }
  // IndexExpr{true, 0} selects element j of a record array, matching the loop bounds Layout gave
  // it.
  std::vector<PathPart> own{{call.moduleId, looped ? std::optional<IndexExpr>(IndexExpr{true, 0}) : std::nullopt}};
  if (ql.localsType >= 0) {
    auto at = Resolve(frame, own, j);
    if (!at) return;
    child.localsBase = at->base;
  }
  // Internals are found by the moduleId_name that Layout gave them in the caller.
  for (const Slot& in : ql.internals) {
    own[0].name = call.moduleId + "_" + in.name;
    auto at = Resolve(frame, own, j);
    if (!at) return;
    child.internals[Upper(in.name)] = *at;
  }
  Walk(child);
}

void Expander::Walk(const Frame& frame) {
  // Bounds the recursion at 15 nested walks.
  if (++depth_ > 15) {
    Fail("MPROCs nested too deep");
    --depth_;
    return;
  }
  for (const Statement& st : m_.mprocs[frame.mproc].body) {
    // Unlooped statements run once with j = kNoLoop for both bounds.
    const int start = st.loop ? st.loop->start : kNoLoop;
    const int end = st.loop ? LoopEnd(*st.loop, frame) : kNoLoop;
    for (int j = start; j <= end; ++j)
      for (const Call& c : st.calls) {
        if (c.mproc >= 0)
          ExpandMprocCall(frame, c, j);
        else if (c.builtin != Builtin::kNone)
          ExpandBuiltin(frame, c, j);
        else
          ExpandEqCall(frame, c, j);
      }
  }
  --depth_;
}

Expansion Expander::Run() {
  layouts_.resize(m_.mprocs.size());
  for (size_t k = 0; k < m_.mprocs.size(); ++k) Layout(int(k));
  // SYSTEM must be last so every MPROC it calls is laid out before it.
  const int system = int(m_.mprocs.size()) - 1;
  if (!m_.mprocs[system].system) Fail("SYSTEM is not the last MPROC");
  // The variables: the scalars of SYSTEM's locals record, in depth-first order.
  if (layouts_[system].localsType >= 0) AddSuffixes(m_, layouts_[system].localsType, "_X", plain_.names);
  Frame root;
  root.mproc = system;
  Walk(root);
  const int count = int(plain_.names.size());
  std::sort(plain_.incidences.begin(), plain_.incidences.end());
  // Every equation must compute a variable inside the state, and no variable may be computed by
  // more than one equation.
  std::vector<int> computed(count, 0);
  for (const PlainEquation& e : plain_.equations) {
    if (e.out < 0 || e.out >= count) {
      Fail("a variable number out of the state");
      continue;
    }
    if (++computed[e.out] > 1) Fail("variable " + plain_.names[e.out] + " computed twice");
  }
  // The role letters: a variable read by a call is an input (C when a
  // fixing pair reads it), one that a call computes an output (C for a
  // fixing pair's moved variable), also when the call reads nothing else.
  plain_.roles.assign(count, "**");
  for (const PlainEquation& e : plain_.equations)
    if (e.out >= 0 && e.out < count) plain_.roles[size_t(e.out)][1] = e.kind == PlainEquation::kFix ? 'C' : 'O';
  for (const PlainIncidence& i : plain_.incidences)
    if (i.in >= 0 && i.in < count) plain_.roles[size_t(i.in)][0] = i.fix ? 'C' : 'I';
  plain_.tstart = m_.tstart;
  plain_.tstep = m_.tstep;
  plain_.steps = m_.steps;
  if (m_.newtonTol) plain_.newtonTol = *m_.newtonTol;
  // Driven variables are matched by exact, case-sensitive name against the generated names.
  for (const Drive& d : m_.drives) {
    auto it = std::find(plain_.names.begin(), plain_.names.end(), d.variable);
    if (it == plain_.names.end()) {
      Fail("driven variable " + d.variable + " not in the state");
      continue;
    }
    plain_.drives.push_back({int(it - plain_.names.begin()), d.a, d.b, d.w});
  }
  return Expansion{std::move(plain_), error_};
}

}  // namespace

// Expander works on its own copy because Layout appends locals types to it.
Expansion Expand(const GeneratedModel& model) { return Expander(model).Run(); }

}  // namespace krv::rt::gen
