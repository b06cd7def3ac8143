// The MPROC tree walk and the duplicate-output check.
#include "preprocessor/tree_walk.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <string>

#include "platform/text.h"
#include "preprocessor/char_class.h"

namespace krv::pp {

namespace {

using platform::IntToString;

// A place in the model state: the type there and its first variable number.
struct Address {
  // The type at this place. Dims is set while the place is still a whole array field, and base is
  // its first variable number.
  TypeRecord* type = nullptr;
  DimRecord* Dims = nullptr;  // an array not yet indexed
  long base = 0;
};

// One MPROC instance in the walk, with the places its parameters, locals and internals have in the
// model state.
struct Frame {
  const MprocRecord* mproc = nullptr;
  std::vector<Address> params;  // per XVR heading parameter, in order
  // First variable number of this instance's locals record, the base from which kLocal paths are
  // resolved.
  long localsBase = 0;
  std::vector<Address> internals;  // per internal, in order
  // The fixed group member each variable-length type stands for here, and
  // the element counts its size identifiers take.
  std::map<const TypeRecord*, TypeRecord*> fixedTypes;
  std::map<std::string, long> sizes;
};

// Only plain digit strings of 1 to 9 characters are read, so the value stays below 10^9 and fits
// in a long. "12a", "-3" and "" give no value.
std::optional<long> ReadNumber(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  for (char ch : s)
    if (!IsDigit(ch)) return std::nullopt;
  return std::stol(std::string(s));
}

// Caps on loop steps and on the size of each result vector; Step reports when any of them is
// passed.
constexpr long kMaxSteps = 2000000;
constexpr size_t kMaxRecords = 2000000;

// Walks the MPROC instance tree depth first, collecting each equation call's output numbers and
// its output-to-input incidences into `result`.
class Walker {
 public:
  Walker(ErrorReport& errors, const TextBuffer& text) : errors_(errors), text_(text) {}

  void WalkInstance(const Frame& frame, int level);
  WalkResult result;

 private:
  std::string Name(const NameRef& r) const { return std::string(text_.View(r)); }
  bool Range(const Frame& frame, const std::optional<LoopRange>& loop, long& start, long& end);
  std::optional<long> Bound(const Frame& frame, const std::string& text);
  TypeRecord* FixedTypeOf(const Frame& frame, TypeRecord* actual) const;
  void BindChild(const Frame& frame, const CallRecord& call, Frame& child);
  std::optional<Address> AddFieldOffset(const Address& at, std::string_view name);
  std::optional<Address> Eval(const Frame& frame, const ArgPath& path, long j);
  bool ReadPathSegment(const Frame& frame, const ArgPath& path, std::string_view seg, bool first, long j,
                       std::optional<Address>& at);
  void Leaves(const Address& a, std::vector<int32_t>& out);
  bool ArgumentNumbers(const Frame& frame, const std::vector<ArgPath>& paths, long j, std::vector<int32_t>& out);
  void RecordCallIncidences(const Frame& frame, const CallRecord& call);
  std::string InternalName(const CallRecord& call, const LocalVar& in) const;
  bool CallerInternal(const Frame& frame, const std::string& name) const;
  bool CheckLoopedInternals(const Frame& frame, const CallRecord& call);

  // Guards the expansion: a model that needs more loop steps or records
  // than any map could hold stops the run at the call being expanded.
  void Step();

  ErrorReport& errors_;
  const TextBuffer& text_;
  long steps_ = 0;
  std::string where_;  // the call being expanded, for the limit's message
};

// Counts one step and also checks both result vectors, so growth from a single large call is
// caught too. Once over a limit, it reports through Pass2StopOverLimit with where_ naming the call
// being expanded.
void Walker::Step() {
  if (++steps_ <= kMaxSteps && result.incidences.size() <= kMaxRecords && result.outputs.size() <= kMaxRecords)
    return;
  errors_.Pass2StopOverLimit(IntToString(kMaxSteps) + " loop steps and " + IntToString((long long)kMaxRecords) +
                                 " incidences in the expansion of a model",
                             where_, "MODEL TOO LARGE TO EXPAND");
}

// A loop bound: a number, or a size identifier with an optional "+n"/"-n".
std::optional<long> Walker::Bound(const Frame& frame, const std::string& text) {
  // With sizes {N: 5}, "7" gives 7, "N" gives 5, "n+1" gives 6 (the lookup is upper-cased), "N-2"
  // gives 3, and "N-x" or an unknown name gives no value.
  if (auto n = ReadNumber(text)) return n;
  size_t op = text.find_first_of("+-");
  auto it = frame.sizes.find(platform::UpperAscii(text.substr(0, op)));
  if (it == frame.sizes.end()) return std::nullopt;
  if (op == std::string::npos) return it->second;
  auto k = ReadNumber(text.substr(op + 1));
  if (!k) return std::nullopt;
  return text[op] == '+' ? it->second + *k : it->second - *k;
}

// A call without a loop runs once, as 1..1. Both bad bounds are reported before returning false. A
// start above the end yields a loop that does not run.
bool Walker::Range(const Frame& frame, const std::optional<LoopRange>& loop, long& start, long& end) {
  start = end = 1;
  if (!loop) return true;
  auto s = Bound(frame, loop->start);
  auto e = Bound(frame, loop->end);
  if (!s) errors_.Pass2Error("_J1 ERR " + loop->start);
  if (!e) errors_.Pass2Error("_J2 ERR " + loop->end);
  if (!s || !e) return false;
  start = *s;
  end = *e;
  return true;
}

// Adds up the sizes of the fields before `name`, each being its type's dimension times its element
// count. For example, with fields P: XVR and Q: ARRAY[1..3] OF T where T has dimension 2, Q starts
// at base+1 and the next field at base+7. The returned Address keeps the field's Dims, so an array
// field stays unindexed until a subscript follows.
std::optional<Address> Walker::AddFieldOffset(const Address& at, std::string_view name) {
  long offset = at.base;
  for (FieldRecord* f = at.type ? at.type->fields : nullptr; f; f = f->next) {
    if (platform::EqualsCaseBlind(text_.View(f->name), name)) return Address{f->fieldType, f->Dims, offset};
    offset += long(f->fieldType->dimension) * (f->Dims ? f->Dims->count : 1);
  }
  errors_.Pass2Error("UNDEFINED IDENTIFIER=" + std::string(name) + " not in " +
                     (at.type ? Name(at.type->name) : std::string("?")));
  return std::nullopt;
}

// Evaluates "name[index].field..." with _J standing for `j`.
std::optional<Address> Walker::Eval(const Frame& frame, const ArgPath& path, long j) {
  std::string_view text = path.text;
  std::optional<Address> at;
  size_t pos = 0;
  bool first = true;
  while (pos <= text.size()) {
    size_t dot = text.find('.', pos);
    std::string_view seg = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    pos = dot == std::string_view::npos ? text.size() + 1 : dot + 1;
    if (!ReadPathSegment(frame, path, seg, first, j, at)) return std::nullopt;
    first = false;
  }
  return at;
}

// One segment of a path, a field name with an optional index: moves `at`
// to it (from the path's root when `first`). False after an error.
bool Walker::ReadPathSegment(const Frame& frame, const ArgPath& path, std::string_view seg, bool first,
                             long j, std::optional<Address>& at) {
  size_t br = seg.find('[');
  std::string_view name = seg.substr(0, br);
  if (first) {
    // An internal's place is found by its position among the MPROC's internals, which
    // frame.internals holds in the same order.
    if (path.root == ArgPath::kInternal) {
      size_t k = 0;
      for (const LocalVar& l : frame.mproc->internals) {
        if (platform::EqualsCaseBlind(text_.View(l.name), name)) {
          if (k < frame.internals.size()) at = frame.internals[k];
          break;
        }
        ++k;
      }
      if (!at) {
        errors_.Pass2Error("GETFIXTY ERR");
        errors_.Log().LogLine(std::string(name));
        return false;
      }
    } else if (path.root == ArgPath::kParam) {
      // Only XVR parameters are counted, matching the order in which frame.params was filled.
      size_t k = 0;
      for (const ProcParam* p = frame.mproc->params; p; p = p->next) {
        if (p->mode != kXvrParam) continue;
        if (platform::EqualsCaseBlind(text_.View(p->name), name)) {
          if (k < frame.params.size()) at = frame.params[k];
          break;
        }
        ++k;
      }
      if (!at) {
        errors_.Pass2Error("UNDEFINED IDENTIFIER=" + std::string(name));
        return false;
      }
    } else {
      // Any other root is a field of the instance's locals record.
      at = AddFieldOffset({frame.mproc->localsType, nullptr, frame.localsBase}, name);
    }
  } else {
    at = AddFieldOffset(*at, name);
  }
  if (!at) return false;
  if (br == std::string_view::npos) return true;
  // The index: a number, _J, either with "+n" or "-n".
  std::string_view ix = seg.substr(br + 1);
  if (ix.empty() || ix.back() != ']') {
    errors_.Pass2Error("SYNTAX ERR " + std::string(seg));
    return false;
  }
  ix.remove_suffix(1);
  // The search starts at 1, so a leading sign is never taken as the operator. With j = 4, "_J+1"
  // gives 5 and "_J-1" gives 3.
  size_t op = ix.find_first_of("+-", 1);
  std::string_view lhs = ix.substr(0, op);
  std::optional<long> value = platform::EqualsCaseBlind(lhs, "_J") ? std::optional<long>(j) : ReadNumber(lhs);
  if (value && op != std::string_view::npos) {
    auto rhs = ReadNumber(ix.substr(op + 1));
    value = rhs ? std::optional<long>(ix[op] == '+' ? *value + *rhs : *value - *rhs) : std::nullopt;
  }
  if (!value) {
    errors_.Pass2Error("BAD INDEX, OR LOOP CONTAINING MPROC CANNOT HAVE VARIABLE RANGE");
    return false;
  }
  if (!at->Dims) {
    errors_.Pass2Error("NOT AN ARRAY");
    return false;
  }
  // Only numeric "lo..hi" bounds are accepted here, so bounds written with a size identifier fail
  // as out of range.
  std::string bounds(text_.View(at->Dims->boundsText));
  size_t dd = bounds.find("..");
  auto lo = ReadNumber(bounds.substr(0, dd));
  auto hi = dd == std::string::npos ? std::nullopt : ReadNumber(bounds.substr(dd + 2));
  if (!lo || !hi || *value < *lo || *value > *hi) {
    errors_.Pass2Error("INDEX OUT OF RANGE in " + std::string(name) + " " + bounds +
                       " with IXVAL=" + IntToString(*value));
    return false;
  }
  // For ARRAY[2..5] of a dimension-3 type at base 10, index 4 gives base 10 + (4−2)×3 = 16. Dims
  // is then cleared because the element has been chosen.
  at->base += (*value - *lo) * at->type->dimension;
  at->Dims = nullptr;
  return true;
}


// The leaves are the consecutive numbers base .. base+n−1, with n being the dimension times the
// element count of an unindexed array. A count above kMaxRecords first forces Step to report the
// limit.
void Walker::Leaves(const Address& a, std::vector<int32_t>& out) {
  long n = long(a.type ? a.type->dimension : 0) * (a.Dims ? a.Dims->count : 1);
  if (n > long(kMaxRecords)) {
    steps_ = kMaxSteps;  // stops the expansion at this step
    Step();
  }
  for (long k = 0; k < n; ++k) out.push_back(int32_t(a.base + k));
}

// The variable numbers of every path's leaves, in order; false when any
// path failed (the others are still evaluated and reported).
bool Walker::ArgumentNumbers(const Frame& frame, const std::vector<ArgPath>& paths, long j,
                             std::vector<int32_t>& out) {
  bool ok = true;
  for (const ArgPath& p : paths) {
    auto a = Eval(frame, p, j);
    if (a) Leaves(*a, out); else ok = false;
  }
  return ok;
}

// For every loop value, the inputs and outputs are evaluated with _J bound to that value. A call
// to QTLFIX marks its incidences as fixed, and QTLINTEG or QTLDERIV set mode 1 or 2.
void Walker::RecordCallIncidences(const Frame& frame, const CallRecord& call) {
  long start, end;
  if (!Range(frame, call.loop, start, end)) return;
  std::string callee = Name(call.xproc->name);
  where_ = "the call of " + callee + " in MPROC " + Name(frame.mproc->name);
  uint8_t fix = callee == "QTLFIX" ? 1 : 0;
  uint8_t mode = callee == "QTLINTEG" ? 1 : callee == "QTLDERIV" ? 2 : 0;
  for (long v = start; v <= end; ++v) {
    Step();
    std::vector<int32_t> in, out;
    bool inputsOk = ArgumentNumbers(frame, call.inputs, v, in);
    // Both lists are evaluated before the skip, so errors in either are reported.
    if (!ArgumentNumbers(frame, call.outputs, v, out) || !inputsOk) continue;
    if (call.xproc->kind == kXdxproc) {
      // An XDXPROC pairs the k-th output with the k-th input. When the counts differ, the surplus
      // is dropped and an error is reported.
      size_t pairs = std::min(in.size(), out.size());
      for (size_t k = 0; k < pairs; ++k) {
        result.outputs.push_back(out[k]);
        result.incidences.push_back({out[k], in[k], 0, 0});
      }
      if (in.size() != out.size()) {
        errors_.Pass2Error("NUMBER OF OUTPUTS<>NUMBER OF INPUTS IN XDXPROC");
        errors_.Log().LogLine(callee);
      }
      continue;
    }
    // Any other call links every output to every input: 2 outputs and 3 inputs give 6 incidences.
    for (int32_t o : out) {
      result.outputs.push_back(o);
      for (int32_t i : in) result.incidences.push_back({o, i, fix, mode});
      if (result.incidences.size() > kMaxRecords) Step();
    }
  }
}

// The fixed group member a variable-length type stands for in `frame`; a
// fixed type stands for itself. None when the caller bound nothing to it.
TypeRecord* Walker::FixedTypeOf(const Frame& frame, TypeRecord* actual) const {
  // A variable-length type with no binding in this frame gives null, which BindChild reports.
  if (!actual || !actual->VarLength) return actual;
  auto it = frame.fixedTypes.find(actual);
  return it == frame.fixedTypes.end() ? nullptr : it->second;
}

// Each formal variable-length type is bound to the fixed member the caller's actual stands for,
// and the VARRAY's size identifier gets an element count for the child's loop bounds and Bound.
void Walker::BindChild(const Frame& frame, const CallRecord& call, Frame& child) {
  for (const auto& [formal, actual] : call.bound) {
    TypeRecord* fixed = FixedTypeOf(frame, actual);
    if (!fixed) {
      errors_.Pass2Error("GETFIXTY ERR");
      errors_.Log().LogLine(formal ? Name(formal->name) : std::string());
      continue;
    }
    child.fixedTypes[formal] = fixed;
    VarrayOwner v = FindVarray(formal);
    FieldRecord* varray = v.owner ? v.owner->LastField() : nullptr;
    if (!v.Dims || !varray || !varray->fieldType || varray->fieldType->dimension <= 0) {
      errors_.Pass2Error("ERR IN FINDING VARRAY IN TYPE CHAIN");
      errors_.Log().LogLine(Name(formal->name));
      continue;
    }
    long count = VarrayCount(formal, fixed);
    // The key is upper-cased to match Bound's lookup. When VarrayCount gives a negative count, the
    // count is the fixed dimension divided by the element dimension; for example, 12 / 3 gives 4.
    child.sizes[platform::UpperAscii(Name(v.Dims->boundsText))] =
        count >= 0 ? count : fixed->dimension / varray->fieldType->dimension;
  }
}

// An internal of a called MPROC lives in the caller under the call's module id, as
// "<moduleId>_<name>".
std::string Walker::InternalName(const CallRecord& call, const LocalVar& in) const {
  return call.moduleId + "_" + Name(in.name);
}

bool Walker::CallerInternal(const Frame& frame, const std::string& name) const {
  for (const LocalVar& c : frame.mproc->internals)
    if (platform::EqualsCaseBlind(text_.View(c.name), name)) return true;
  return false;
}

// An internal that stays variable-length in the caller would become an array
// of variable-length records over the loop, indexed again inside: refused.
bool Walker::CheckLoopedInternals(const Frame& frame, const CallRecord& call) {
  for (const LocalVar& in : call.mproc->internals) {
    std::string name = InternalName(call, in);
    if (!CallerInternal(frame, name)) continue;
    errors_.Pass2Error("MORE THAN ONE ARRAY DIMENSION IN A VARIABLE-LENGTH INTERNAL VARIABLE");
    errors_.Log().LogLine(frame.mproc->instanceName + "_" + name + "[_J]");
    return false;
  }
  return true;
}

// Records this instance's equation calls first, then walks each MPROC call once per loop value
// with a fresh child frame.
void Walker::WalkInstance(const Frame& frame, int level) {
  for (const CallRecord& call : frame.mproc->xcalls) RecordCallIncidences(frame, call);
  if (frame.mproc->instances.empty()) return;
  if (level + 1 >= kMaxNesting)
    errors_.Pass2StopOverLimit(IntToString(kMaxNesting) + " nesting levels of MPROCs, SYSTEM the first",
                               "MPROC " + Name(frame.mproc->name) + " calls " +
                                   Name(frame.mproc->instances.front().mproc->name) + " " + IntToString(level + 1) +
                                   " levels below SYSTEM",
                               "EXCEED 16 MPROC NESTING LMT", {frame.mproc->instanceName});
  for (const CallRecord& call : frame.mproc->instances) {
    if (call.loop && !CheckLoopedInternals(frame, call)) continue;
    long start, end;
    if (!Range(frame, call.loop, start, end)) continue;
    for (long v = start; v <= end; ++v) {
      // where_ is set again on each iteration, because walking the previous child overwrote it.
      where_ = "the call of MPROC " + Name(call.mproc->name) + " in MPROC " + Name(frame.mproc->name);
      Step();
      Frame child;
      child.mproc = call.mproc;
      BindChild(frame, call, child);
      bool ok = true;
      for (const ArgPath& p : call.args) {
        auto a = Eval(frame, p, v);
        if (!a) ok = false;
        // A failed parameter is pushed as an empty Address so that positions stay aligned with the
        // child's XVR parameters. The child is not walked in that case.
        child.params.push_back(a ? *a : Address{});
      }
      // The child's locals are the caller's field named after the module id, indexed by the loop
      // value when the call is in a loop.
      if (call.mproc->localsType && !call.moduleId.empty()) {
        ArgPath own;
        own.text = call.moduleId + (call.loop ? "[_J]" : "");
        auto a = Eval(frame, own, v);
        if (a) child.localsBase = a->base; else ok = false;
      }
      for (const LocalVar& in : call.mproc->internals) {
        ArgPath own;
        std::string name = InternalName(call, in);
        own.text = name + (call.loop ? "[_J]" : "");
        // A field of the caller once bound to a fixed member, else the
        // caller's own internal of that name.
        own.root = CallerInternal(frame, name) ? ArgPath::kInternal : ArgPath::kLocal;
        auto a = Eval(frame, own, v);
        if (a) child.internals.push_back(*a); else ok = false;
      }
      // Only children whose parameters, locals and internals all resolved are walked, one level
      // deeper.
      if (ok) WalkInstance(child, level + 1);
    }
  }
}

}  // namespace

// SYSTEM is the root at level 0, with no parameters and a locals base of 0.
WalkResult WalkMprocTree(ErrorReport& errors, const TextBuffer& text, const MprocRecord& system) {
  Walker w(errors, text);
  Frame root;
  root.mproc = &system;
  w.WalkInstance(root, 0);
  return std::move(w.result);
}

// Over kDuplicateTable outputs, the check is refused through Pass2StopOverLimit.
void CheckDuplicateOutputs(ErrorReport& errors, const std::vector<int32_t>& outputs) {
  if (outputs.size() > kDuplicateTable)
    errors.Pass2StopOverLimit(IntToString((long long)kDuplicateTable) + " outputs of equation calls",
                              "the model's calls have " + IntToString((long long)outputs.size()),
                              "MORE THAN 11000 OUTPUTS: DUPLICATE CHECK NOT POSSIBLE");
  // One line per pair i < j of equal numbers, in the order of i: as many as
  // the later occurrences of the number at i.
  std::unordered_map<int32_t, size_t> later;
  for (int32_t o : outputs) ++later[o];
  // For [7, 7, 7] the count starts at 3: the first 7 logs 2 lines, the second logs 1 and the third
  // none, giving 3 lines in total, one per equal pair.
  for (int32_t o : outputs) {
    for (size_t k = --later[o]; k > 0; --k) {
      errors.Log().LogLine("DUPLICATE OUTPUT ERROR at " + IntToString(o));
      errors.SetPass2Failed();
    }
  }
}

}  // namespace krv::pp
