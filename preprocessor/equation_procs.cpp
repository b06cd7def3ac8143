// XPROC and XDXPROC translation: heading with storage overlays and size
// parameters, the change guard, and the rewriting of state accesses.
#include <vector>

#include "platform/text.h"
#include "preprocessor/guard_terms.h"
#include "preprocessor/name_store.h"
#include "preprocessor/subprogram_pass.h"

namespace krv::pp {

namespace {

// Reported both when a VARIN or VAROT group names no XVR type and when a parameter group has no
// ':' at all.
constexpr std::string_view kExpectColon = "EXPECT : IN XPROC OR MPROC HEADING";

// Searches the linked list case-blind by token text and returns the first match, or null.
// RewriteStatement searches the inputs before the outputs, so a name found in both lists counts as
// an input.
XvrParam* FindParam(PassContext& c, XvrParam* list, const TokenNode& t) {
  std::string_view name = c.text.View(t.Token());
  for (XvrParam* p = list; p; p = p->next)
    if (platform::EqualsCaseBlind(c.text.View(p->name), name)) return p;
  return nullptr;
}

// The next storage letter: '0'..'9', then 'A'..'Z'; 0 past 'Z'.
char NextLetter(char letter) {
  // The sequence has 36 letters, which matches the limit reported in ParseParamGroup. For example,
  // '9' gives 'A' and 'Z' gives 0. Once 0 is reached it stays 0, so an exhausted sequence never
  // starts over.
  if (letter == '9') return 'A';
  if (letter == 'Z' || letter == 0) return 0;
  return char(letter + 1);
}

}  // namespace

// Builds the guard list one term per VARIN name. The first term opens the list with "IF _BS" on a
// new line, and every term is preceded by "OR", giving "IF _BS OR t1 OR t2". Current is moved to
// the tail first because InsertTokenAfter inserts after current.
void SubprogramPass::AddGuardTerm(const std::string& name, TypeRecord* type) {
  guard_.current = guard_.tail;
  if (guard_.Empty()) InsertTokenAfter(c_.text, guard_, "\r\n", "IF _BS");
  InsertTokenAfter(c_.text, guard_, " ", "OR");
  InsertTokenAfter(c_.text, guard_, " ", GuardTerm(c_.text, types_, name, type));
}

// The BUF figure is the room left in the name store: the distance from the current name pointer to
// kNameStoreEnd.
void SubprogramPass::LogFinished(const NameRef& name) {
  c_.Log().LogLine("Finished " + c_.TokenText(name) + " " + " BUF=" +
                   platform::IntToString(long(kNameStoreEnd) - long(c_.text.NamePtr())));
}

// Rewrites the subprogram keyword as PROCEDURE, writes it out and starts a new statement at the
// name. If the token after the keyword is itself a subprogram keyword, the name is missing: EXPECT
// ( is reported and false is returned.
bool SubprogramPass::StartSubprogram() {
  ReplaceToken(c_.text, c_.stmt, "PROCEDURE");
  c_.out.EmitList(c_.stmt);
  NewStatement(c_);
  if (!IsSubprogramKeyword(c_.stmt.current)) return true;
  c_.errors.SyntaxError("EXPECT (");
  return false;
}

// The heading parse must come first, because it fills the parameter lists, the overlay storage and
// the guard. Then come the overlay VAR block, the text up to BEGIN, and the guard "IF _BS ... THEN
// BEGIN". Last, the body is rewritten against the inputs and outputs.
void SubprogramPass::ProcessXproc(const std::string& keyword) {
  if (!StartSubprogram()) return;
  inMproc_ = false;
  xproc_ = procs_.AppendXproc(StoreTokenName(c_, *c_.stmt.current),
                              keyword == "XDXPROC" ? kXdxproc : kXproc);
  c_.Scan();
  if (!c_.CurrentTokenIs("(")) {
    // Without a parameter list the rest is copied as it stands.
    c_.errors.SyntaxError("EXPECT (");
    EmitAllButCurrent();
    LogFinished(xproc_->name);
    return;
  }
  c_.out.EmitList(c_.stmt);
  // On failure nothing after the heading is translated and the procedure is only logged as
  // finished.
  if (!ParseXprocHeading(xproc_->params, xproc_->varLengthUses)) {
    LogFinished(xproc_->name);
    return;
  }
  // The ABSOLUTE declarations for variable-length parameters go out as a VAR block right after the
  // heading.
  if (!storage_.Empty()) {
    InsertTokenAtHead(c_.text, storage_, "\r\n", "VAR");
    c_.out.EmitListNoCommas(storage_);
    storage_.Clear();
  }
  ScanUntilWords({"BEGIN"});
  // A subprogram keyword before BEGIN means a nested subprogram, which is refused. The tokens
  // before it are written so the keyword can start the next subprogram.
  if (keywordSeen_) {
    c_.errors.SyntaxError("LOCAL SUBPGM NOT ALLOWED");
    EmitAllButCurrent();
    LogFinished(xproc_->name);
    return;
  }
  c_.out.EmitList(c_.stmt);
  guard_.current = guard_.tail;
  // With no VARIN parameters the guard is just "IF _BS THEN BEGIN".
  if (guard_.Empty()) InsertTokenAfter(c_.text, guard_, "\r\n", "IF _BS");
  InsertTokenAfter(c_.text, guard_, " ", "THEN BEGIN");
  c_.out.EmitList(guard_);
  guard_.Clear();
  // The used flags are cleared here so that ReportUnused judges only the body's accesses.
  for (XvrParam* p = xproc_->inputs; p; p = p->next) p->used = false;
  for (XvrParam* p = xproc_->outputs; p; p = p->next) p->used = false;
  TranslateBody();
  LogFinished(xproc_->name);
}

// Writes and then removes the statement's tokens from head up to current. The token at current
// becomes the start of the statement, so the subprogram keyword found there can be processed next.
void SubprogramPass::EmitAllButCurrent() {
  TokenNode* keep = c_.stmt.current;
  for (TokenNode* n = c_.stmt.head; n && n != keep; n = n->next) c_.out.EmitToken(*n);
  c_.stmt.current = c_.stmt.head;
  while (c_.stmt.head && c_.stmt.head != keep) c_.stmt.DeleteToken();
  c_.stmt.current = keep;
}

// The storage letter, overlay storage and guard are reset for each heading. Groups are parsed
// until one ends in ')', and then ';' is expected. A subprogram keyword in that place returns
// false without writing the statement.
bool SubprogramPass::ParseXprocHeading(ProcParam*& params, VarLengthUse*& uses) {
  storageLetter_ = '0';
  storage_.Clear();
  guard_.Clear();
  bool last = false;
  while (!last)
    if (!ParseParamGroup(params, uses, last)) return false;
  NewStatement(c_);
  if (!c_.CurrentTokenIs(";")) c_.errors.SyntaxError("EXPECT ;");
  if (IsSubprogramKeyword(c_.stmt.current)) return false;
  c_.out.EmitList(c_.stmt);
  return true;
}

// Handles one group, up to ';' or ')'. For example, take "VARIN a, b : T;" with XVR type T. The
// mode is kXvrParam, and a and b become input XvrParams with a guard term each. VARIN is written
// as VAR.
bool SubprogramPass::ParseParamGroup(ProcParam*& params, VarLengthUse*& uses, bool& last) {
  ScanUntilWords({";", ")"});
  if (keywordSeen_) {
    c_.errors.SyntaxError("EXPECT )");
    c_.errors.SyntaxError(kFatalSyntaxErr);
  }
  TokenList& s = c_.stmt;
  TokenNode* term = s.tail;
  // A group ending in ')' is the heading's last, which also triggers the size parameters and, in
  // an MPROC, the segment mark.
  last = c_.NodeTokenIs(term, ")");
  TokenNode* first = s.head;
  bool varin = c_.NodeTokenIs(first, "VARIN");
  bool varot = c_.NodeTokenIs(first, "VAROT");
  bool var = c_.NodeTokenIs(first, "VAR");
  bool keyword = varin || varot || var;
  // The token before the terminator counts as the type name only when a ':' is found before the
  // terminator.
  TokenNode* typeTok = term->prev;
  TokenNode* colon = nullptr;
  for (TokenNode* n = keyword ? first->next : first; n && n != term; n = n->next)
    if (c_.NodeTokenIs(n, ":")) {
      colon = n;
      break;
    }
  if (first == term) {
    // An empty group: "()" or a stray ';'.
    c_.out.EmitList(s);
    return true;
  }
  // The check typeTok != first keeps a one-token group such as "x)" from taking its only name as a
  // type.
  std::string typeName = typeTok && typeTok != first ? c_.NodeTokenText(typeTok) : std::string();
  TypeRecord* type = colon && typeTok != colon ? types_.FindXvrType(c_.text, typeName) : nullptr;
  if (type && !keyword) c_.errors.SyntaxError("VAR MISSING FOR XVR VARIABLE");
  if ((varin || varot) && !type) {
    c_.errors.SyntaxError(kExpectColon);
    c_.errors.SyntaxError(kFatalSyntaxErr);
  }
  bool modid = platform::EqualsCaseBlind(typeName, "MODID");
  // MODID is a MODID parameter only in an MPROC and a value parameter in an XPROC. A group without
  // VAR, VARIN or VAROT is by value. A keyword with an XVR type gives an XVR parameter, and any
  // other keyword gives a plain VAR parameter.
  uint8_t mode = modid ? (inMproc_ ? kModIdParam : kValueParam)
                 : !keyword                                 ? kValueParam
                 : type                                     ? kXvrParam
                                                            : kOtherVarParam;
  std::vector<TokenNode*> names;
  // Only identifiers count as names, because the separating commas are carried in the tokens'
  // separator fields.
  for (TokenNode* n = keyword ? first->next : first; n && n != colon && n != term; n = n->next)
    if (n->kind == kIdent) names.push_back(n);
  for (TokenNode* n : names) {
    NameRef name = StoreTokenName(c_, *n);
    ProcParam* pp = procs_.NewProcParam(name, mode, type);
    AppendTo(params, pp);
    if (mode == kModIdParam) {
      // The MPROC's instance name is the MODID parameter's name with a leading underscore, e.g.
      // "ID" gives "_ID".
      mproc_->instanceName = "_" + c_.NodeTokenText(n);
    } else if (inMproc_) {
      // MPROC headings declare their state with VAR; no equation lists here.
    } else if (varin || varot) {
      XvrParam* x = procs_.NewXvrParam(name, type);
      pp->xvr = x;
      AppendTo(varin ? xproc_->inputs : xproc_->outputs, x);
      if (varin) AddGuardTerm(c_.NodeTokenText(n), type);
    } else if (var && type && !inMproc_) {
      c_.errors.SyntaxError("XVR TYPE VARIABLE USED AS A VAR PARAM IN XPROC HEADING");
    }
  }
  if (!colon) c_.errors.SyntaxError(kExpectColon);
  // MODID parameters are passed as constref, which is prefixed to the whole group.
  if (mode == kModIdParam && !names.empty()) {
    s.current = nullptr;
    InsertTokenAtHead(c_.text, s, "", "constref ");
  }
  if (varin || varot) {
    s.current = first;
    ReplaceToken(c_.text, s, "VAR");
  }
  // A variable-length type is recorded once in the use list. Each name is replaced in the heading
  // by an untyped QTLA overlay. For example, the first such name x of type V becomes QTLA0, and
  // the storage list gets "x:V ABSOLUTE QTLA0;".
  if (type && type->VarLength) {
    bool listed = false;
    for (VarLengthUse* u = uses; u; u = u->next) listed = listed || u->type == type;
    if (!listed) AppendTo(uses, procs_.NewVarLengthUse(type));
    // Each name becomes an untyped QTLA overlay; the typed name is declared
    // ABSOLUTE over it after the heading.
    for (TokenNode* n : names) {
      // storageLetter_ is 0 only after all 36 letters are used.
      if (storageLetter_ == 0) {
        c_.errors.LogOverLimit("36 variable-length parameters in a procedure",
                               "parameter " + c_.NodeTokenText(n) + " of " +
                                   c_.TokenText(inMproc_ ? mproc_->name : xproc_->name));
        c_.errors.SyntaxError("PP ERR ABSOVFL");
        break;
      }
      std::string letter(1, storageLetter_);
      storage_.current = storage_.tail;
      storage_.InsertTokenCopy(*n);
      InsertTokenAfter(c_.text, storage_, "", ":" + typeName + " ABSOLUTE QTLA" + letter + ";");
      s.current = n;
      // The overlay name takes the place of the original name, keeping its comma so the list stays
      // well formed.
      InsertTokenAfter(c_.text, s, n->separator == ',' ? "," : " ", "QTLA" + letter);
      s.current = n;
      s.DeleteToken();
      storageLetter_ = NextLetter(storageLetter_);
    }
    // The ':' and the type name that follows it are removed, so the overlay names stay untyped.
    if (colon) {
      s.current = colon;
      s.DeleteToken();  // ':'
      s.DeleteToken();  // the type name
    }
  }
  // The size parameters are placed before ')': ";" plus the first owner's bounds text, "," plus
  // each further one, and a closing ":SMALLINT". Owners that cannot be found are reported and
  // skipped.
  if (last && uses) {
    // One SMALLINT size parameter per distinct VARRAY owner, before ')'.
    std::vector<TypeRecord*> owners;
    std::vector<std::string> sizes;
    for (VarLengthUse* u = uses; u; u = u->next) {
      VarrayOwner v = FindVarray(u->type);
      if (!v.owner) {
        c_.errors.SyntaxError("ERR IN FINDING VARRAY IN TYPE CHAIN");
        c_.Log().LogLine(c_.TokenText(u->type->name));
        continue;
      }
      bool seen = false;
      for (TypeRecord* o : owners) seen = seen || o == v.owner;
      if (seen) continue;
      owners.push_back(v.owner);
      sizes.push_back(c_.TokenText(v.Dims->boundsText));
    }
    s.current = s.tail->prev;
    for (size_t i = 0; i < sizes.size(); ++i)
      InsertTokenAfter(c_.text, s, "", (i == 0 ? ";" : ",") + sizes[i]);
    if (!sizes.empty()) InsertTokenAfter(c_.text, s, "", ":SMALLINT");
  }
  // The mark is inserted just before the closing ')'.
  if (last && inMproc_) {
    // Pass 2 adds the state parameters at this mark.
    s.current = s.tail->prev;
    InsertTokenAfter(c_.text, s, "", std::string(1, kSegmentMark));
  }
  c_.out.EmitList(s);
  return true;
}

// Rewrites each access to a VARIN or VAROT parameter, adding .I for a read and .O for an
// assignment target. For example, with x a VARIN and y a VAROT, "y[i] := x.f;" becomes "y[i].O :=
// x.f.I;". Identifiers preceded by '.' are field names and are skipped.
bool SubprogramPass::RewriteStatement() {
  TokenList& s = c_.stmt;
  for (TokenNode* t = s.head; t;) {
    if (t->kind != kIdent || t->separator == '.') {
      t = t->next;
      continue;
    }
    XvrParam* in = FindParam(c_, xproc_->inputs, *t);
    XvrParam* out = in ? nullptr : FindParam(c_, xproc_->outputs, *t);
    if (!in && !out) {
      t = t->next;
      continue;
    }
    (in ? in : out)->used = true;
    // Pass the designator: field selections and index parts.
    TokenNode* last = t;
    bool open = false;
    // The designator runs over field selections and bracketed parts; last ends on its final token.
    for (TokenNode* n = t->next; n; n = n->next) {
      if (open) {
        last = n;
        open = !c_.NodeTokenIs(n, "]");
      } else if (n->separator == '.' && n->kind == kIdent) {
        last = n;
      } else if (c_.NodeTokenIs(n, "[")) {
        last = n;
        open = true;
      } else {
        break;
      }
    }
    TokenNode* next = last->next;
    // A designator that ends the statement or leaves a '[' open cannot take a field. The statement
    // is abandoned with false.
    if (!next || open) {
      c_.errors.SyntaxError("SYNTAX ERR");
      return false;
    }
    const char* field = nullptr;
    // Reading a VAROT is allowed only when directives_.NSwitch() is set. Assigning to a VARIN is
    // always refused.
    if (c_.NodeTokenIs(next, ":=")) {
      if (out)
        field = ".O";
      else
        c_.errors.SyntaxError("VARIN USED AS A VAROT");
    } else if (in || directives_.NSwitch()) {
      field = ".I";
    } else {
      c_.errors.SyntaxError("VAROT USED AS A VARIN");
    }
    if (field) {
      s.current = last;
      InsertTokenAfter(c_.text, s, "", field);
      // The inserted field is marked as a selection, the way field tokens from the source are
      // marked.
      s.current->separator = '.';
    }
    // The scan resumes after the designator, so tokens inside its brackets are not examined again.
    t = next;
  }
  return true;
}

// Each unused name is logged, followed by one error per list that has any unused name.
void SubprogramPass::ReportUnused() {
  struct Check {
    XvrParam* list;
    const char* message;
  } checks[] = {{xproc_->inputs, "XVR DEF AS VARIN BUT IS NEVER REFERENCED"},
                {xproc_->outputs, "XVR DEF AS VAROT BUT IS NEVER ASSIGNED VALUE(S)"}};
  for (const Check& k : checks) {
    bool any = false;
    for (XvrParam* p = k.list; p; p = p->next) {
      if (p->used) continue;
      c_.Log().LogLine(c_.TokenText(p->name));
      any = true;
    }
    if (any) c_.errors.SyntaxError(k.message);
  }
}

// Statements ending at ';' or END are rewritten and written until the next subprogram keyword is
// reached. If a rewrite fails, the statement is still written and a new one is started. In that
// case the closing "END;" and the unused report are not produced.
void SubprogramPass::TranslateBody() {
  for (;;) {
    ScanUntilWords({";", "END"});
    if (keywordSeen_) break;
    bool ok = RewriteStatement();
    c_.out.EmitList(c_.stmt);
    if (!ok) {
      NewStatement(c_);
      return;
    }
  }
  // Closes the guard's BEGIN; the keyword stays current for the loop.
  TokenNode* keyword = c_.stmt.current;
  // The END; is placed in front of the keyword's statement, so it is written before the next
  // subprogram.
  InsertTokenAtHead(c_.text, c_.stmt, "\r\n", "END;");
  c_.stmt.current = keyword;
  ReportUnused();
}

}  // namespace krv::pp
