// Which names a problem may have: names the solver's "program NAME;" can carry.
#include "guide/problem_name.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#include "platform/text.h"

namespace krv::guide {

namespace pf = krv::platform;

namespace {

// The words Free Pascal 3.2.2 refuses as a program's name: its reserved
// words in the mode a program heading is read in (the solver's program
// switches to Delphi mode only after its heading). Upper case, sorted.
constexpr std::string_view kReservedWords[] = {
    "AND", "ARRAY", "ASM", "BEGIN", "BITPACKED", "CASE", "CONST", "CONSTRUCTOR", "CPPCLASS",
    "DESTRUCTOR", "DIV", "DO", "DOWNTO", "ELSE", "END", "EXPORTS", "FILE", "FINALIZATION", "FOR",
    "FUNCTION", "GOTO", "IF", "IMPLEMENTATION", "IN", "INHERITED", "INITIALIZATION", "INTERFACE",
    "LABEL", "LIBRARY", "MOD", "NIL", "NOT", "OBJECT", "OF", "OPERATOR", "OR", "OTHERWISE",
    "PACKED", "PROCEDURE", "PROGRAM", "PROPERTY", "RECORD", "REPEAT", "RESOURCESTRING", "SET",
    "SHL", "SHR", "STRING", "THEN", "THREADVAR", "TO", "TYPE", "UNIT", "UNTIL", "USES", "VAR",
    "WHILE", "WITH", "XOR",
};

// The names the solver's program (KRVSRC.TXT) uses itself: the units it
// uses and what it calls. A program of the same name is a duplicate
// identifier there.
constexpr std::string_view kSolverProgramNames[] = {
    "ADDSET", "KRVPROCS", "KRVRUN", "KRVSOLVE", "KRVUSER", "PARSET",
    "REPORT", "SETUP",    "SYSTEMM", "TIMESET", "USERBPR",
};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsPrintableAscii(char c) { return c > ' ' && c < 127; }

template <size_t N>
bool Holds(const std::string_view (&words)[N], const std::string& upper) {
  assert(std::is_sorted(std::begin(words), std::end(words)));
  return std::binary_search(std::begin(words), std::end(words), upper);
}

}  // namespace

std::optional<std::string> ProblemNameFault(std::string_view name) {
  if (name.empty()) return "it is empty";
  const char only[] = " (only letters, digits and _ are)";
  for (char c : name) {
    if (c == ' ') return std::string("a blank is not allowed in it") + only;
    if (IsLetter(c) || IsDigit(c)) continue;
    if (IsPrintableAscii(c)) return "the character \"" + std::string(1, c) + "\" is not allowed in it" + only;
    return std::string("it holds a character that is not allowed") + only;
  }
  if (IsDigit(name[0])) return "it begins with a digit (it must begin with a letter or _)";
  const std::string upper = pf::UpperAscii(std::string(name));
  if (Holds(kReservedWords, upper)) return upper + " is a reserved word of Pascal";
  if (Holds(kSolverProgramNames, upper)) return upper + " is a name the solver's program uses itself";
  return std::nullopt;
}

std::string RefusedProblemName(std::string_view name, const std::string& reason) {
  return "The problem name \"" + std::string(name) + "\" cannot be the solver's program name: " +
         reason + ".";
}

}  // namespace krv::guide
