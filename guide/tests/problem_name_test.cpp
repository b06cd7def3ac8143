// Tests of which names a problem may have: those the solver's "program NAME;" can carry.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "guide/problem_name.h"
#include "platform/byte_io.h"
#include "testing/temp_dir.h"

using krv::guide::ProblemNameFault;
using krv::guide::RefusedProblemName;

// Each case pairs a name with the exact reason ProblemNameFault gives for it, or with no reason
// when the name is taken. Reserved words are matched in any case and reported upper-cased: "begin"
// gives BEGIN and "String" gives STRING. The cases also cover a 17-character name, a leading
// underscore, a blank, punctuation, non-ASCII bytes, a tab and the empty name.
TEST(ProblemName, EachFaultIsNamed) {
  struct Case {
    std::string name;
    const char* fault;  // nullptr: the name is taken
  } cases[] = {
      {"TANKS", nullptr},
      {"_t1", nullptr},
      {"A2345678901234567", nullptr},
      {"try", nullptr},  // reserved only in the modes the heading is not read in
      {"SYSTEM", nullptr},
      {"MY TANK", "a blank is not allowed in it (only letters, digits and _ are)"},
      {"1TANK", "it begins with a digit (it must begin with a letter or _)"},
      {"MY-TANK", "the character \"-\" is not allowed in it (only letters, digits and _ are)"},
      {"TANK.V2", "the character \".\" is not allowed in it (only letters, digits and _ are)"},
      {"T\xc3\xa9", "it holds a character that is not allowed (only letters, digits and _ are)"},
      {"T\tX", "it holds a character that is not allowed (only letters, digits and _ are)"},
      {"begin", "BEGIN is a reserved word of Pascal"},
      {"String", "STRING is a reserved word of Pascal"},
      {"Setup", "SETUP is a name the solver's program uses itself"},
      {"krvuser", "KRVUSER is a name the solver's program uses itself"},
      {"", "it is empty"},
  };
  for (const Case& c : cases) {
    // Each expectation's failure then names the case it came from.
    SCOPED_TRACE(c.name);
    auto fault = ProblemNameFault(c.name);
    if (!c.fault) {
      // gtest streams the message only when the expectation fails, which is when fault holds a
      // value, so *fault never reads an empty optional.
      EXPECT_FALSE(fault) << *fault;
    } else {
      // ASSERT ends the test here, so the next line never dereferences an empty optional.
      ASSERT_TRUE(fault);
      EXPECT_EQ(*fault, c.fault);
    }
  }
  // The refusal quotes the name, says it cannot be the program name, and ends with the reason
  // followed by a period.
  EXPECT_EQ(RefusedProblemName("MY TANK", *ProblemNameFault("MY TANK")),
            "The problem name \"MY TANK\" cannot be the solver's program name: a blank is not "
            "allowed in it (only letters, digits and _ are).");
}

// Every name the shipped solver program uses is refused: a problem of that
// name would be a duplicate identifier in its own program.
TEST(ProblemName, EveryNameOfTheSolversProgramIsRefused) {
  // The scan collects every identifier outside brace comments in the solver program's template.
  // Each one must be refused, whether Pascal refuses it as a reserved word or the program declares
  // it itself; for example, "uses KRVUSER;" yields "uses" and "KRVUSER".
  std::string text;
  ASSERT_TRUE(krv::platform::ReadFileBytes(std::string(KRV_SOURCE_DIR) + "/runtime/KRVSRC.TXT", text));
  std::string word;
  int depth = 0, names = 0;
  // The appended newline ends a word that runs to the end of the file, so that word is checked
  // too.
  for (char c : text + "\n") {
    if (c == '{') ++depth;
    // Braces open and close Pascal comments, and nesting is counted. A stray closing brace clamps
    // the count at zero instead of driving it negative, which would stop all later collection.
    if (c == '}') depth = depth > 0 ? depth - 1 : 0;
    // A digit joins a word only after its first character, so "P1" is one word, while a number
    // like "10" is never collected.
    const bool part = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                      (!word.empty() && c >= '0' && c <= '9');
    if (depth == 0 && part) {
      word += c;
      continue;
    }
    if (!word.empty()) {
      // The streamed word tells which identifier was accepted.
      EXPECT_TRUE(ProblemNameFault(word)) << word;
      ++names;
    }
    word.clear();
  }
  // A missing or nearly empty template would otherwise pass with no checks made.
  EXPECT_GT(names, 5);
}

// The reserved words are the ones Free Pascal refuses in a program's
// heading: among Pascal's and Free Pascal's keywords and modifiers, exactly
// those it refuses are refused here.
TEST(ProblemName, ReservedWordsAreThoseFreePascalRefuses) {
  // The comparison needs the real compiler, so the test is skipped when fpc is not at that path.
  if (::access("/usr/bin/fpc", X_OK) != 0) GTEST_SKIP() << "no Free Pascal in /usr/bin";
  const char* words[] = {
      "absolute", "abstract", "and", "array", "as", "asm", "assembler", "begin", "bitpacked",
      "break", "case", "cdecl", "class", "const", "constref", "constructor", "continue",
      "cppclass", "default", "deprecated", "destructor", "dispinterface", "dispose", "div", "do",
      "downto", "dynamic", "else", "end", "except", "exit", "experimental", "export", "exports",
      "external", "false", "far", "file", "finalization", "finally", "for", "forward",
      "function", "generic", "goto", "helper", "if", "implementation", "implements", "in",
      "index", "inherited", "initialization", "inline", "interface", "is", "label", "library",
      "message", "mod", "name", "new", "nil", "nodefault", "not", "object", "of", "on",
      "operator", "or", "otherwise", "out", "overload", "override", "packed", "pascal",
      "platform", "private", "procedure", "program", "property", "protected", "public",
      "published", "raise", "read", "record", "register", "reintroduce", "repeat",
      "resourcestring", "result", "safecall", "self", "set", "shl", "shr", "specialize",
      "static", "stdcall", "stored", "strict", "string", "then", "threadvar", "to", "true",
      "try", "type", "unit", "until", "uses", "var", "virtual", "while", "with", "write", "xor",
  };
  krv::testing::TempDir d;
  for (const char* w : words) {
    // Each word becomes the heading of a minimal program, which replaces the previous P.lpr.
    d.Write("P.lpr", std::string("program ") + w + ";\nbegin\nend.\n");
    const std::string command = "cd '" + d.path() + "' && /usr/bin/fpc -s P.lpr >/dev/null 2>&1";
    // system returns 0 only when the shell ran and the compiler exited with 0.
    const bool compiles = ::system(command.c_str()) == 0;
    auto fault = ProblemNameFault(w);
    // The two must agree in both directions: refusing a name fpc compiles fails, and so does
    // taking a name fpc rejects.
    EXPECT_EQ(!compiles, fault.has_value()) << w << (fault ? ": " + *fault : "");
  }
}
