// Test helper: a QTL model as the road test's generator builds it, its source text and its expansion into scalar equations.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace krv::rt::gen {

// ---------------------------------------------------------------- types

// Type 0 is XVR. A field is a scalar, an ARRAY [lo..lo+count-1] or the
// VARRAY of a group's variable-length member (last field, sized by the
// group's size identifier).
struct FieldDef {
  std::string name;
  int type = 0;
  bool array = false;
  int lo = 1, count = 1;
  bool varray = false;
};

struct TypeDef {
  std::string name;
  std::vector<FieldDef> fields;
  int group = -1;          // the group it is a member of
  bool varLength = false;  // holds a VARRAY (directly or in its last field)
  bool section = false;    // declared NAME = SECTION field; (one field)
};

// A GROUPSEC (members sections of one field, the element type's array) or
// a GROUPREC (members records of the shared plain fields and one last
// field, a member of a GROUPSEC). The first member is the variable-length
// one; every other member is fixed.
struct GroupDef {
  bool rec = false;
  std::vector<int> members;
  std::string sizeName;  // the size identifier of the VARRAY (both kinds)
};

// ---------------------------------------------------------------- equation procedures

enum class Shape { kLinear, kSin, kCos, kArctan, kRational, kHypot };

// A scalar of a parameter: a leaf of its fixed part, or a leaf of a VARRAY
// element whose index is K (the element loop), NC+1-K, 1 or NC.
enum class ElementIndex { kSame, kReverse, kFirst, kLast };
struct LeafRef {
  int param = 0;
  int leaf = -1;      // >= 0: fixed leaf in depth-first order
  int elemLeaf = -1;  // >= 0: leaf of the element type (with `index`)
  ElementIndex index = ElementIndex::kSame;
};

// coef * [K/N] * [factor] * shape(ref); a mean term takes the shape's mean
// over every element of a VARRAY (ref.elemLeaf, index ignored).
struct Term {
  double coef = 0;
  bool byK = false;
  int factor = -1;          // a value parameter of the procedure multiplies
  std::string global;       // a model parameter multiplies (PARSET)
  Shape shape = Shape::kLinear;
  LeafRef ref;
  bool mean = false;
};

// One output scalar (a fixed leaf), or one leaf of every element of an
// output's VARRAY (then K runs over the elements).
struct Assignment {
  LeafRef target;
  double constant = 0;
  std::vector<Term> terms;
};

struct EqParam {
  enum Mode { kIn, kOut, kValue };
  std::string name;
  Mode mode = kIn;
  int type = 0;  // kValue: DOUBLE
};

struct EqProc {
  std::string name;
  std::string comment;  // a comment line above the heading, when any
  bool xdx = false;
  std::vector<EqParam> params;
  // Heading groups: consecutive parameters of one mode and type may share one.
  std::vector<int> groupStarts;
  std::vector<Assignment> body;
};

// ---------------------------------------------------------------- model procedures

// An index as written in an argument: a number, or _J plus a number.
struct IndexExpr {
  bool loop = false;
  int value = 0;
};

struct PathPart {
  std::string name;
  std::optional<IndexExpr> index;
};

// An actual argument: a path from a parameter, local or internal of the
// calling MPROC; or, for a value parameter, a literal.
struct Arg {
  std::vector<PathPart> path;
  std::string literal;
};

enum class Builtin { kNone, kFix, kInteg, kDeriv };

struct Call {
  int eq = -1;      // an equation procedure
  int mproc = -1;   // or an MPROC
  Builtin builtin = Builtin::kNone;
  std::string moduleId;
  std::vector<Arg> args;
};

// MFOR _J := start TO end: the end a number, or the size of a group plus
// `end`; a number may be written as a directive constant's substitution.
struct LoopDef {
  int start = 1, end = 1;
  int sizeGroup = -1;
  std::string endConstant;
};

struct Statement {
  std::optional<LoopDef> loop;
  std::vector<Call> calls;  // more than one only inside a loop's BEGIN ... END
  std::string comment;      // a comment line above it, when any
  bool bareEnd = false;     // the last call of a BEGIN ... END without its ';'
};

struct LocalDecl {
  std::vector<std::string> names;
  int type = 0;
  bool array = false;
  int lo = 1, hi = 1;
  std::string hiConstant;  // the high bound written as {%S name}
};

struct MprocDef {
  std::string name;
  std::string comment;
  bool system = false;
  std::string modid;  // the MODID parameter's name; empty: none
  struct ParamGroup {
    std::vector<std::string> names;
    int type = 0;
  };
  std::vector<ParamGroup> params;
  std::vector<LocalDecl> locals;  // fixed-size and variable-length alike
  std::vector<Statement> body;
};

// ---------------------------------------------------------------- the model

// A model parameter set by PARSET through _PARS.
struct GlobalParam {
  std::string name;
  double value = 0;
};

// An input that ADDSET sets at every step: a + b * SIN(w * _T).
struct Drive {
  std::string variable;  // the variable's name in the map, "_X. ..."
  double a = 0, b = 0, w = 0;
};

// A directive constant: {%D name=value}.
struct DirectiveConstant {
  std::string name;
  int value = 0;
};

struct GeneratedModel {
  std::string name;
  std::string description;  // the source's opening comment
  std::vector<DirectiveConstant> constants;
  std::vector<TypeDef> types;
  std::vector<GroupDef> groups;
  // The order the XVTYPE part declares them in: a type, or a whole group.
  struct Declaration {
    int type = -1, group = -1;
  };
  std::vector<Declaration> declarations;
  std::vector<EqProc> eqprocs;
  std::vector<MprocDef> mprocs;  // SYSTEM last
  std::vector<GlobalParam> globals;
  std::vector<Drive> drives;
  double tstart = 0, tstep = 1;
  int steps = 1;
  std::optional<double> newtonTol;  // set in TIMESET when present
};

// The QTL source: CR LF lines, the procedures the solver calls first.
std::string WriteQtl(const GeneratedModel& model);

// ---------------------------------------------------------------- scalar expansion

// One scalar equation: out := constant + sum of terms (a formula); out :=
// in of the last step + _DTNOW * in (integration); out := (in - in of the
// last step) / _DTNOW, 0 at _JT = 0 (derivative); in held at its X in by
// moving out (a fixing pair).
struct PlainTerm {
  double coef = 0;
  Shape shape = Shape::kLinear;
  std::vector<int> vars;  // one, or the elements a mean runs over
};

struct PlainEquation {
  enum Kind { kFormula, kInteg, kDeriv, kFix };
  Kind kind = kFormula;
  int out = 0;
  int in = -1;
  double constant = 0;
  std::vector<PlainTerm> terms;
};

struct PlainIncidence {
  int out = 0, in = 0, fix = 0, mode = 0;
  auto operator<=>(const PlainIncidence&) const = default;
};

struct PlainModel {
  std::vector<std::string> names;  // "_X. ..." in number order
  std::vector<std::string> roles;  // two letters each, as the map writes them
  std::vector<PlainEquation> equations;
  std::vector<PlainIncidence> incidences;  // sorted
  struct DrivenVar {
    int var;
    double a, b, w;
  };
  std::vector<DrivenVar> drives;
  double tstart = 0, tstep = 1, newtonTol = 1e-9;
  int steps = 1;
};

// The model's state laid out, numbered and named, and every call expanded
// into scalar equations, with the variable map's incidences and roles. An
// error names what the generator built that the rules do not allow.
struct Expansion {
  PlainModel plain;
  std::string error;
};
Expansion Expand(const GeneratedModel& model);

// ---------------------------------------------------------------- layout

// Scalars of a type (of its fixed part, for a variable-length type).
int Dimension(const GeneratedModel& m, int type);

// Designators of the scalars of a type's fixed part, in depth-first order,
// from the type: "" for XVR, ".A", ".H[2]", ".S.LEVEL".
std::vector<std::string> LeafSuffixes(const GeneratedModel& m, int type);

// Where a variable-length type holds its VARRAY: the designator up to it
// (".COMP.C"), the element type and the group whose size identifier sizes it.
struct VarrayPath {
  std::string path;
  int elemType = 0;
  int group = -1;
};
VarrayPath FindVarrayPath(const GeneratedModel& m, int type);

// The number of elements a fixed group member holds where its group's
// variable-length member has the VARRAY.
int ElementCount(const GeneratedModel& m, int fixedType);

// A shape's value and slope, as the Pascal text computes it.
double ShapeValue(Shape s, double x);
double ShapeSlope(Shape s, double x);

}  // namespace krv::rt::gen
