// The debug dump of the translator's tables.
#include "preprocessor/table_dump.h"

#include <cstdio>

#include "platform/byte_io.h"
#include "platform/file_resolver.h"
#include "platform/text.h"

namespace krv::pp {

namespace {

// Tables are read as they stand: every link may be missing after a stop.
class Dumper {
 public:
  // Everything is gathered into `out` and read through d_, whose tables must outlive the dumper.
  explicit Dumper(const DumpSources& d) : d_(d) {}
  std::string out;

  // There is one block per type, in chain order, each after a blank line. A field's array line
  // shows its bounds text and element count, padded to six columns by In6.
  void Types() {
    for (const TypeRecord* t = d_.types.Head(); t; t = t->next) {
      Line("");
      Line("XVTYPE=" + Name(t->name));
      Line(" DIMENS=" + In6(t->dimension));
      if (t->GroupVarMember) Line(" VARGROUP=" + Name(t->GroupVarMember->name));
      if (t->section) Line("  SECTN=TRUE");
      for (const FieldRecord* f = t->fields; f; f = f->next) {
        Line(Name(f->name) + ":" + TypeName(f->fieldType));
        if (f->Dims) Line("  array=" + Name(f->Dims->boundsText) + "  " + In6(f->Dims->count));
      }
    }
    Line("");
  }

  // The VARIN and VAROT headings are written even when a procedure has no parameters of that kind.
  void Procedures() {
    for (const XprocRecord* x = d_.procs.XprocHead(); x; x = x->next) {
      Line("");
      Line("**XPROC " + Name(x->name));
      Uses(x->varLengthUses);
      Params(x->params);
      Line("  VARIN");
      for (const XvrParam* p = x->inputs; p; p = p->next) Line(Name(p->name) + ":" + TypeName(p->type));
      Line("  VAROT");
      for (const XvrParam* p = x->outputs; p; p = p->next) Line(Name(p->name) + ":" + TypeName(p->type));
    }
  }

  // Each MPROC is listed flat under PARM1, INTFL1 and INTVL1, then walked again as the root of its
  // own call tree with no calling record. The test on the BANK dump therefore finds "**MPROC BANK"
  // twice in a row.
  void Mprocs() {
    for (const MprocRecord* m = d_.mprocs.Head(); m; m = m->next) {
      Line("");
      Line("**MPROC " + Name(m->name));
      Uses(m->varLengthUses);
      Line("PARM1");
      Params(m->params);
      Line("INTFL1");
      Locals(m->locals);
      Line("INTVL1");
      Locals(m->internals);
      Tree(*m, nullptr, 0);
    }
  }

 private:
  // The size is tested before appending, so once `out` reaches kMaxDump (64 MiB) every later line
  // is dropped. The last line kept may pass the cap by its own length.
  void Line(const std::string& s) {
    if (out.size() < kMaxDump) out += s + "\r\n";
  }
  std::string Name(const NameRef& r) const { return std::string(d_.text.View(r)); }
  std::string TypeName(const TypeRecord* t) const { return t ? Name(t->name) : std::string(); }
  static std::string In6(long long v) { return platform::PadLeft(platform::IntToString(v), 6); }

  // When FindVarray finds no VARRAY dimension for the type, the bounds after the type name stay
  // empty.
  void Uses(const VarLengthUse* u) {
    for (; u; u = u->next) {
      VarrayOwner v = FindVarray(u->type);
      Line(" VLTYP=" + TypeName(u->type) + " " + (v.Dims ? Name(v.Dims->boundsText) : std::string()));
    }
  }
  void Params(const ProcParam* p) {
    for (; p; p = p->next)
      Line(p->mode == kXvrParam ? " PAR=" + Name(p->name) + ":" + TypeName(p->type) : " PAR=---PAS");
  }
  // Locals and internals in the parameter-line form.
  void Locals(const std::vector<LocalVar>& locals) {
    for (const LocalVar& l : locals) Line(" PAR=" + Name(l.name) + ":" + TypeName(l.type));
  }
  void Loop(const CallRecord* c) {
    // Only a call made inside an MFOR has a loop; the root of a tree passes null.
    if (!c || !c->loop) return;
    Line("   _J:= " + c->loop->start + " TO " + c->loop->end);
    Line("");
  }
  void Paths(const std::vector<ArgPath>& paths) {
    for (const ArgPath& p : paths) Line(p.text + ":" + TypeName(p.type));
  }
  void Tree(const MprocRecord& m, const CallRecord* via, int depth) {
    // Depths 0 to 16 are printed, and the walk returns at 17 or once the dump is full, so the
    // recursion is bounded even if instance links lead back.
    if (depth > 16 || out.size() >= kMaxDump) return;
    Line("");
    Line("**MPROC " + Name(m.name));
    Loop(via);
    Uses(m.varLengthUses);
    // Equation calls come first with their actual argument paths, then each MPROC instance is
    // walked one level deeper with its call record, so its MFOR shows under its name.
    for (const CallRecord& c : m.xcalls) {
      Line("");
      Line("**XPROC " + (c.xproc ? Name(c.xproc->name) : std::string()));
      if (c.xproc) Uses(c.xproc->varLengthUses);
      Loop(&c);
      Line("  VARIN");
      Paths(c.inputs);
      Line("  VAROT");
      Paths(c.outputs);
    }
    for (const CallRecord& c : m.instances)
      if (c.mproc) Tree(*c.mproc, &c, depth + 1);
  }

  static constexpr size_t kMaxDump = 64u << 20;
  const DumpSources& d_;
};

}  // namespace

// The sections follow the dump's fixed order: types, then equation procedures, then MPROCs.
std::string TableDumpText(const DumpSources& d) {
  Dumper dump(d);
  dump.Types();
  dump.Procedures();
  dump.Mprocs();
  return dump.out;
}

void DumpTables(const DumpSources& d, LogWriter& log) {
  std::string body = TableDumpText(d);
  // A failed write is logged as "DMP exception" and does not stop the run.
  if (!platform::WriteFileAtomic("DMPTABLE.txt", body)) log.LogLine("DMP exception");
}

}  // namespace krv::pp
