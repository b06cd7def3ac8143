// Test helper: the QTL source text of a generated model, written as a modeller lays one out.
#include <charconv>
#include <cmath>
#include <set>

#include "runtime/tests/generated_model.h"

namespace krv::rt::gen {

namespace {

// The shortest text that reads back as the same double.
std::string Number(double v) {
  // std::to_chars with no format argument picks the shortest form that round-trips. The 64-char
  // buffer holds any such text, so the end pointer alone bounds the result.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Builds the whole source in out_ through Line. Run calls the parts in file order, and the other
// members only append to out_ or return text for it.
class QtlWriter {
 public:
  // Keeps a reference to the model, so the model must outlive the writer. WriteQtl satisfies this
  // by using a temporary writer.
  explicit QtlWriter(const GeneratedModel& m) : m_(m) {}
  std::string Run();

 private:
  // Every line ends in CR LF, including the empty separator lines.
  void Line(const std::string& s) { out_ += s + "\r\n"; }
  void UserProcedures();
  void TypePart();
  void Record(int type);
  std::string FieldLine(const FieldDef& f);
  void Group(int group);
  void Equation(const EqProc& p);
  std::string Designator(const EqProc& p, const LeafRef& r, const std::string& k) const;
  std::string Expression(const EqProc& p, const Assignment& a, const std::vector<std::string>& accumulators,
                         size_t& nextAccumulator) const;
  void Mproc(const MprocDef& d);
  std::string ArgText(const Arg& a) const;
  std::string CallText(const Call& c) const;
  // The size identifier of the group whose VARRAY sizes this type. Callers pass only
  // variable-length parameter types, whose FindVarrayPath names a group.
  std::string SizeName(int type) const { return m_.groups[FindVarrayPath(m_, type).group].sizeName; }

  const GeneratedModel& m_;
  std::string out_;
};

// Renders a shape over the designator text d, matching the shapes ShapeValue evaluates. kRational
// and kHypot repeat d, e.g. d = "X.A" gives "X.A/(1+X.A*X.A)".
std::string ShapeText(Shape s, const std::string& d) {
  switch (s) {
    case Shape::kLinear: return d;
    case Shape::kSin: return "SIN(" + d + ")";
    case Shape::kCos: return "COS(" + d + ")";
    case Shape::kArctan: return "ARCTAN(" + d + ")";
    case Shape::kRational: return d + "/(1+" + d + "*" + d + ")";
    case Shape::kHypot: return "SQRT(1+" + d + "*" + d + ")";
  }
  // Reached only by a value outside the enumeration.
  return d;
}

// Writes all six procedures PARSET, SETUP, TIMESET, REPORT, ADDSET and USERBPR in that order, each
// with its heading even when its body is empty.
void QtlWriter::UserProcedures() {
  // The globals need a declaration only when there are any, e.g. globals G1 and G2 give "   G1,
  // G2: DOUBLE;".
  if (!m_.globals.empty()) {
    std::string names;
    for (const GlobalParam& g : m_.globals) names += (names.empty() ? "" : ", ") + g.name;
    Line("VAR");
    Line("   " + names + ": DOUBLE;");
    Line("");
  }
  Line("procedure PARSET;");
  Line("begin");
  for (const GlobalParam& g : m_.globals)
    Line("   _PARS(5,'','','" + g.name + "'," + g.name + "," + Number(g.value) + ");");
  Line("end;");
  Line("");
  Line("procedure SETUP;");
  Line("begin");
  Line("end;");
  Line("");
  Line("procedure TIMESET;");
  Line("begin");
  Line("   TSTART:=" + Number(m_.tstart) + ";");
  // The end time is derived from the step count. For example, tstart 0, tstep 0.5 and 4 steps give
  // "TEND:=2;".
  Line("   TEND:=" + Number(m_.tstart + m_.steps * m_.tstep) + ";");
  Line("   TSTEP:=" + Number(m_.tstep) + ";");
  // The tolerance line is left out whenever newtonTol holds no value.
  if (m_.newtonTol) Line("   NEWTONTOL:=" + Number(*m_.newtonTol) + ";");
  Line("end;");
  Line("");
  Line("procedure REPORT;");
  Line("begin");
  Line("end;");
  Line("");
  Line("procedure ADDSET;");
  Line("begin");
  for (const Drive& d : m_.drives)
    Line("   " + d.variable + ".I:=" + Number(d.a) + "+" + Number(d.b) + "*SIN(" + Number(d.w) + "*_T);");
  Line("end;");
  Line("");
  Line("procedure USERBPR;");
  Line("begin");
  Line("end;");
  Line("");
}

// A field's type text, whose bounds come from lo and count, e.g. lo 2 and count 3 give
// "ARRAY[2..4] OF" and the type name. Record also uses it as the key for sharing a declaration.
std::string QtlWriter::FieldLine(const FieldDef& f) {
  std::string t = f.array ? "ARRAY[" + std::to_string(f.lo) + ".." + std::to_string(f.lo + f.count - 1) + "] OF " : "";
  return t + m_.types[f.type].name;
}

void QtlWriter::Record(int type) {
  const TypeDef& t = m_.types[type];
  Line("   " + t.name + " = RECORD");
  // Neighbouring fields of one type share a declaration.
  for (size_t k = 0; k < t.fields.size();) {
    std::string names = t.fields[k].name;
    size_t j = k + 1;
    while (j < t.fields.size() && FieldLine(t.fields[j]) == FieldLine(t.fields[k])) names += ", " + t.fields[j++].name;
    Line("      " + names + ": " + FieldLine(t.fields[k]) + (j == t.fields.size() ? "" : ";"));
    k = j;
  }
  Line("   END;");
}

// Writes one line for a whole group, naming its members in order and their shared last field.
void QtlWriter::Group(int group) {
  const GroupDef& g = m_.groups[group];
  std::string members;
  for (int t : g.members) members += (members.empty() ? "" : ", ") + m_.types[t].name;
  // The first member is the variable-length one. Its last field supplies the shared field name and
  // element type for both group kinds.
  const TypeDef& first = m_.types[g.members[0]];
  const FieldDef& last = first.fields.back();
  // Each GROUPSEC member contributes its last field's length: the VARRAY over the size identifier,
  // or a fixed "ARRAY [ 1 .. count ] OF".
  if (!g.rec) {
    std::string lengths;  // one array type a member, in order
    for (int t : g.members) {
      const FieldDef& f = m_.types[t].fields.back();
      lengths += std::string(lengths.empty() ? "" : " , ") +
               (f.varray ? "VARRAY [ " + g.sizeName + " ] OF" : "ARRAY [ 1 .. " + std::to_string(f.count) + " ] OF");
    }
    Line("   (" + members + ") = GROUPSEC " + last.name + " : ( " + lengths + " ) " + m_.types[last.type].name + " ;");
    return;
  }
  std::string line = "   (" + members + ") = GROUPREC";
  // The shared plain fields are read from the first member only, i.e. every field but its last,
  // each closed by ';'.
  for (size_t k = 0; k + 1 < first.fields.size(); ++k)
    line += " " + first.fields[k].name + ": " + FieldLine(first.fields[k]) + ";";
  std::string sections;  // one section type a member, in order
  // Each member's last field has a section type, and these are listed in member order.
  for (int t : g.members)
    sections += std::string(sections.empty() ? "" : " , ") + m_.types[m_.types[t].fields.back().type].name;
  Line(line + " " + last.name + " : ( " + sections + " ) ;");
}

void QtlWriter::TypePart() {
  // With no declarations the XVTYPE keyword itself is left out.
  if (m_.declarations.empty()) return;
  Line("XVTYPE");
  for (const GeneratedModel::Declaration& d : m_.declarations) {
    if (d.group >= 0) {
      Group(d.group);
      continue;
    }
    const TypeDef& t = m_.types[d.type];
    // A section type has exactly one field, so it fits on one line.
    if (t.section)
      Line("   " + t.name + " = SECTION " + t.fields[0].name + ": " + FieldLine(t.fields[0]) + ";");
    else
      Record(d.type);
  }
  Line("");
}

// A scalar of a parameter in the body's words; `k` the element index text.
std::string QtlWriter::Designator(const EqProc& p, const LeafRef& r, const std::string& k) const {
  const EqParam& param = p.params[r.param];
  // A fixed leaf is its parameter's name plus the leaf's suffix in depth-first order. The element
  // index text k is ignored here.
  if (r.leaf >= 0) return param.name + LeafSuffixes(m_, param.type)[r.leaf];
  const VarrayPath v = FindVarrayPath(m_, param.type);
  const std::string n = m_.groups[v.group].sizeName;
  // With size identifier NC and k "K", kSame gives "K", kReverse "NC+1-K", kFirst "1" and kLast
  // "NC". The result is then appended as e.g. "P.COMP.C[NC+1-K].A".
  std::string index = r.index == ElementIndex::kSame      ? k
                      : r.index == ElementIndex::kReverse ? n + "+1-" + k
                      : r.index == ElementIndex::kFirst   ? "1"
                                                          : n;
  return param.name + v.path + "[" + index + "]" + LeafSuffixes(m_, v.elemType)[r.elemLeaf];
}

std::string QtlWriter::Expression(const EqProc& p, const Assignment& a, const std::vector<std::string>& accumulators,
                                  size_t& nextAccumulator) const {
  // Starts from the constant and adds each term's sign from coef and its magnitude. Constant 1
  // with coef -0.5 on X gives "1 - 0.5*X".
  std::string e = Number(a.constant);
  for (const Term& t : a.terms) {
    std::string factor = Number(std::abs(t.coef));
    // K/N scales by the element position over the target's own size identifier, so it only makes
    // sense in an element loop.
    if (t.byK) factor += "*K/" + SizeName(p.params[a.target.param].type);
    if (t.factor >= 0) factor += "*" + p.params[t.factor].name;
    if (!t.global.empty()) factor += "*" + t.global;
    // Mean terms take accumulators in body order through the shared counter. This ordering must
    // match the order Equation collected them in.
    std::string value = t.mean ? accumulators[nextAccumulator++] + "/" + SizeName(p.params[t.ref.param].type)
                               : ShapeText(t.shape, Designator(p, t.ref, "K"));
    e += (t.coef < 0 ? " - " : " + ") + factor + "*" + value;
  }
  return e;
}

void QtlWriter::Equation(const EqProc& p) {
  if (!p.comment.empty()) Line(p.comment);
  const std::string head = std::string(p.xdx ? "XDXPROC " : "XPROC ") + p.name + "(";
  const std::string indent(head.size(), ' ');
  std::vector<std::string> groups;
  for (size_t g = 0; g < p.groupStarts.size(); ++g) {
    // A heading group runs from its start to the next group's start or the end of the list. Its
    // keyword and type come from its first parameter.
    const size_t from = p.groupStarts[g], to = g + 1 < p.groupStarts.size() ? p.groupStarts[g + 1] : p.params.size();
    const EqParam& first = p.params[from];
    // Value parameters get no VARIN or VAROT keyword and are always declared DOUBLE.
    std::string text = first.mode == EqParam::kIn ? "VARIN " : first.mode == EqParam::kOut ? "VAROT " : "";
    for (size_t k = from; k < to; ++k) text += (k == from ? "" : ", ") + p.params[k].name;
    groups.push_back(text + ": " + (first.mode == EqParam::kValue ? std::string("DOUBLE") : m_.types[first.type].name));
  }
  for (size_t g = 0; g < groups.size(); ++g)
    Line((g == 0 ? head : indent) + groups[g] + (g + 1 == groups.size() ? ");" : ";"));
  // Accumulators for the means, one per mean term in body order.
  std::vector<std::string> accumulators;
  std::vector<const Term*> means;
  bool loops = false;
  for (const Assignment& a : p.body) {
    // An assignment whose target is not a fixed leaf runs over VARRAY elements, so it needs the
    // loop variable K.
    loops = loops || a.target.leaf < 0;
    for (const Term& t : a.terms)
      if (t.mean) {
        means.push_back(&t);
        accumulators.push_back("ACC" + std::to_string(accumulators.size() + 1));
      }
  }
  // K is also needed for the mean loops, even when every target is a fixed leaf.
  if (loops || !means.empty()) {
    Line("VAR");
    Line("   K: INTEGER;");
    std::string names;
    for (const std::string& a : accumulators) names += (names.empty() ? "" : ", ") + a;
    if (!names.empty()) Line("   " + names + ": DOUBLE;");
  }
  Line("BEGIN");
  // All sums are complete before the first assignment, and Expression divides each by the size
  // identifier to form the mean.
  for (size_t k = 0; k < means.size(); ++k) {
    const Term& t = *means[k];
    Line("   " + accumulators[k] + " := 0;");
    Line("   FOR K := 1 TO " + SizeName(p.params[t.ref.param].type) + " DO");
    Line("      " + accumulators[k] + " := " + accumulators[k] + " + " + ShapeText(t.shape, Designator(p, t.ref, "K")) +
         ";");
  }
  // Shared across every Expression call, so ACC1, ACC2 and so on pair with mean terms across all
  // assignments in body order.
  size_t nextAccumulator = 0;
  for (const Assignment& a : p.body) {
    const std::string value = Expression(p, a, accumulators, nextAccumulator);
    if (a.target.leaf >= 0) {
      Line("   " + Designator(p, a.target, "") + " := " + value + ";");
    } else {
      // Element assignments loop K over the target's own size identifier, and kSame references in
      // the value follow the same K.
      Line("   FOR K := 1 TO " + SizeName(p.params[a.target.param].type) + " DO");
      Line("      " + Designator(p, a.target, "K") + " := " + value + ";");
    }
  }
  Line("END;");
  Line("");
}

std::string QtlWriter::ArgText(const Arg& a) const {
  // A value parameter's literal stands as it is.
  if (a.path.empty()) return a.literal;
  std::string s;
  for (const PathPart& part : a.path) {
    s += (s.empty() ? "" : ".") + part.name;
    if (!part.index) continue;
    const IndexExpr& x = *part.index;
    if (!x.loop)
      s += "[" + std::to_string(x.value) + "]";
    else
      s += std::string("[_J") + (x.value > 0 ? "+" + std::to_string(x.value) : x.value < 0 ? std::to_string(x.value) : "") +
           "]";
  }
  return s;
}

std::string QtlWriter::CallText(const Call& c) const {
  // A builtin wins over mproc, and mproc wins over eq.
  std::string name = c.builtin == Builtin::kFix     ? "QTLFIX"
                     : c.builtin == Builtin::kInteg ? "QTLINTEG"
                     : c.builtin == Builtin::kDeriv ? "QTLDERIV"
                     : c.mproc >= 0                 ? m_.mprocs[c.mproc].name
                                                    : m_.eqprocs[c.eq].name;
  // When present, the quoted module id comes first among the arguments.
  std::string args = c.moduleId.empty() ? "" : "'" + c.moduleId + "'";
  for (const Arg& a : c.args) args += (args.empty() ? "" : ", ") + ArgText(a);
  return name + "(" + args + ")";
}

void QtlWriter::Mproc(const MprocDef& d) {
  if (!d.comment.empty()) Line(d.comment);
  if (d.system) {
    Line("MPROC SYSTEM;");
  } else {
    std::string heading = "MPROC " + d.name + "(";
    std::string sep;
    // The MODID parameter leads the heading, and each parameter group follows as "VAR names: Type"
    // separated by "; ".
    if (!d.modid.empty()) {
      heading += d.modid + ": MODID";
      sep = "; ";
    }
    for (const MprocDef::ParamGroup& g : d.params) {
      std::string names;
      for (const std::string& n : g.names) names += (names.empty() ? "" : ", ") + n;
      heading += sep + "VAR " + names + ": " + m_.types[g.type].name;
      sep = "; ";
    }
    Line(heading + ");");
  }
  bool loops = false;
  for (const Statement& s : d.body) loops = loops || s.loop.has_value();
  if (!d.locals.empty() || loops) {
    Line("VAR");
    for (const LocalDecl& l : d.locals) {
      std::string names;
      for (const std::string& n : l.names) names += (names.empty() ? "" : ", ") + n;
      // The high bound is a number or a directive constant's substitution text.
      const std::string hi = l.hiConstant.empty() ? std::to_string(l.hi) : "{%S " + l.hiConstant + "}";
      std::string type = l.array ? "ARRAY[" + std::to_string(l.lo) + ".." + hi + "] OF " : "";
      Line("   " + names + ": " + type + m_.types[l.type].name + ";");
    }
    if (loops) Line("   _J: INTEGER;");
  }
  Line("BEGIN");
  for (const Statement& s : d.body) {
    std::string indent = "   ";
    if (!s.comment.empty()) Line(indent + s.comment);
    if (s.loop) {
      // Relative to a group's size NC, end -1 gives "NC-1", 2 gives "NC+2" and 0 gives "NC". A
      // directive constant's text takes the number's place.
      std::string end = s.loop->endConstant.empty() ? std::to_string(s.loop->end) : "{%S " + s.loop->endConstant + "}";
      if (s.loop->sizeGroup >= 0)
        end = m_.groups[s.loop->sizeGroup].sizeName +
              (s.loop->end > 0 ? "+" + end : s.loop->end < 0 ? end : std::string());
      Line("   MFOR _J := " + std::to_string(s.loop->start) + " TO " + end + " DO");
      indent = "      ";
    }
    // BEGIN ... END wraps several calls or an empty loop body. bareEnd drops the last call's ';'.
    if (s.calls.size() > 1 || (s.loop && s.calls.empty())) {
      Line("   BEGIN");
      for (size_t k = 0; k < s.calls.size(); ++k)
        Line(indent + CallText(s.calls[k]) + (s.bareEnd && k + 1 == s.calls.size() ? "" : ";"));
      Line("   END;");
      continue;
    }
    for (const Call& c : s.calls) Line(indent + CallText(c) + ";");
  }
  Line("END;");
  Line("");
}

std::string QtlWriter::Run() {
  // Order of the source: description comment, directive constants, the user procedures, then the
  // type part.
  Line("{ " + m_.description + " }");
  for (const DirectiveConstant& c : m_.constants) Line("{%D " + c.name + "=" + std::to_string(c.value) + "}");
  UserProcedures();
  TypePart();
  std::set<int> written;
  for (const MprocDef& d : m_.mprocs) {
    // The equation procedures an MPROC calls stand before it.
    for (const Statement& s : d.body)
      for (const Call& c : s.calls)
        if (c.eq >= 0 && written.insert(c.eq).second) Equation(m_.eqprocs[c.eq]);
    Mproc(d);
  }
  return out_;
}

}  // namespace

std::string WriteQtl(const GeneratedModel& model) { return QtlWriter(model).Run(); }

}  // namespace krv::rt::gen
