// Pass 2: completing the MPROC procedures of the intermediate file.
#include "preprocessor/pass2.h"

#include <string>
#include <vector>

#include "platform/text.h"
#include "preprocessor/guard_terms.h"
#include "preprocessor/tree_walk.h"
#include "preprocessor/variable_map.h"

namespace krv::pp {

namespace {

bool AtEnd(PassContext& c) { return c.scanner.EndOfFile(); }

// One piece of what pass 2 adds: its leading text and its text, a token of
// its own, so that the writer's line breaks fall between pieces and no
// generated token is cut.
struct Piece {
  std::string lead, text;
};
using Pieces = std::vector<Piece>;

// The mark in hand becomes a blank; the pieces go in front of it, the
// first after the mark's own leading text (its line break).
void ReplaceMark(PassContext& c, const Pieces& pieces) {
  TokenNode* mark = c.stmt.current;
  std::string lead(c.text.View(mark->leadStart, mark->LeadLength()));
  if (pieces.empty()) {
    SetGeneratedText(c.text, *mark, lead, " ");
  } else {
    SetGeneratedText(c.text, *mark, "", " ");
    TokenList added;
    for (size_t k = 0; k < pieces.size(); ++k)
      InsertTextAfter(c.text, added, k == 0 ? lead + pieces[k].lead : pieces[k].lead, pieces[k].text);
    c.out.EmitList(added);
  }
  c.out.EmitList(c.stmt);
}

// Appends the change guard's term for `name` of `type`.
void EmitCallGuard(PassContext& c, const TypeChain& types, Pieces& guard, const std::string& name,
                   TypeRecord* type) {
  guard.push_back({" ", "OR"});
  guard.push_back({" ", GuardTerm(c.text, types, name, type)});
}

}  // namespace

void RewriteForPass2(PassContext& c, const TypeChain& types, const MprocTables& mprocs) {
  CopyUntilSegmentEnd(c);
  for (const MprocRecord* m = mprocs.Head(); m && !AtEnd(c); m = m->next) {
    if (m->isSystem) continue;  // its heading and body were written whole
    const std::string& inst = m->instanceName;
    // a. The state parameters at the end of the parameter list: the locals
    // record, and one untyped QTLB overlay per internal.
    Pieces params, block;
    if (m->localsType) params = {{"", ";VAR"}, {" ", inst + ":" + m->localsTypeName}};
    char letter = '0';
    for (size_t k = 0; k < m->internals.size(); ++k) {
      const LocalVar& in = m->internals[k];
      if (letter == 0)
        c.errors.Pass2StopOverLimit("36 variable-length internals in an MPROC",
                                    "MPROC " + std::string(c.text.View(m->name)) + " has " +
                                        platform::IntToString((long long)m->internals.size()) +
                                        ", the first beyond being " + std::string(c.text.View(in.name)),
                                    "INTV OVFL");
      std::string qtlb = std::string("QTLB") + letter;
      if (k == 0) params.push_back({"", ";VAR"});
      params.push_back({k == 0 ? " " : "", (k == 0 ? "" : ",") + qtlb});
      block.push_back({" ", inst + "_" + std::string(c.text.View(in.name)) + ":" +
                                std::string(c.text.View(in.type->name)) + " ABSOLUTE " + qtlb + ";"});
      letter = letter == '9' ? 'A' : letter == 'Z' ? 0 : char(letter + 1);
    }
    ReplaceMark(c, params);
    // b. The rest of the heading, and the internals declared over their overlays.
    NewStatement(c);
    while (!c.CurrentTokenIs(";") && !AtEnd(c) && !c.scanner.SegmentEnd()) c.Scan();
    if (AtEnd(c) || c.scanner.SegmentEnd()) break;
    if (!block.empty()) {
      c.stmt.current = c.stmt.tail;
      InsertTokenAfter(c.text, c.stmt, "\r\n", "VAR");
      for (const Piece& p : block) InsertTextAfter(c.text, c.stmt, p.lead, p.text);
    }
    c.out.EmitList(c.stmt);
    // c. Up to the mark after the body's BEGIN.
    CopyUntilSegmentEnd(c);
    if (AtEnd(c)) break;
    // d. The change guard over the parameters and the local state.
    Pieces guard = {{"", "IF _BS"}};
    for (const ProcParam* p = m->params; p; p = p->next)
      if (p->mode == kXvrParam) EmitCallGuard(c, types, guard, std::string(c.text.View(p->name)), p->type);
    if (m->localsType) EmitCallGuard(c, types, guard, inst, m->localsType);
    for (const LocalVar& in : m->internals)
      EmitCallGuard(c, types, guard, inst + "_" + std::string(c.text.View(in.name)), in.type);
    guard.push_back({" ", "THEN BEGIN"});
    ReplaceMark(c, guard);
    // e. Up to the next MPROC's first mark.
    CopyUntilSegmentEnd(c);
  }
  while (!AtEnd(c)) {
    // Marks left over (no record for them) are written as blanks.
    ReplaceMark(c, {});
    CopyUntilSegmentEnd(c);
  }
  c.out.EmitList(c.stmt);
}

std::string RunPass2(PassContext& c, const TypeChain& types, const MprocTables& mprocs,
                     const std::string& label) {
  c.Log().LogLine("continuing...");
  const std::vector<std::string> paths = StateVariablePaths(c.errors, c.text, types);
  // Without SYSTEM there is no model to number.
  if (!mprocs.System()) c.errors.Pass2Error("NO MPROC SYSTEM IN THE MODEL");
  RewriteForPass2(c, types, mprocs);
  return WriteVariableMap(c.errors, c.text, paths, mprocs, label);
}

}  // namespace krv::pp
