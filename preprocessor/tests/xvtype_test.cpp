// Tests of the type part: golden .GTY files and every error message. Byte
// for byte, because the solver is compiled from the .GTY as it stands.
#include <gtest/gtest.h>

#include "platform/byte_io.h"
#include "preprocessor/tests/run_fixture.h"
#include "testing/case_name.h"

namespace krv::pp::test {
namespace {

// Reads a golden file from the source tree's preprocessor/tests/golden directory. A failed read is
// reported with the file's name through EXPECT_TRUE, and the test goes on with whatever
// ReadFileBytes left in the string.
std::string Golden(const std::string& name) {
  std::string bytes;
  EXPECT_TRUE(platform::ReadFileBytes(std::string(KRV_SOURCE_DIR) + "/preprocessor/tests/golden/" + name, bytes))
      << name;
  return bytes;
}

// Replaces only the first "@LABEL@" (7 characters) with the run's label, because the label differs
// from run to run. A text without the placeholder comes back unchanged.
std::string WithLabel(std::string text, const std::string& label) {
  auto at = text.find("@LABEL@");
  if (at != std::string::npos) text.replace(at, 7, label);
  return text;
}

class GoldenTypes : public ::testing::TestWithParam<const char*> {};

// Runs the golden model and compares the written m.GTY with the golden one after putting this
// run's label in place of the placeholder.
TEST_P(GoldenTypes, GtyMatchesByteForByte) {
  std::string name = GetParam();
  RunFixture f;
  f.Run(Golden(name + ".QTL"));
  // The log's last line shows why a run that did not finish stopped.
  EXPECT_TRUE(f.Finished()) << f.LastLine();
  EXPECT_EQ(f.dir.Read("m.GTY"), WithLabel(Golden(name + ".GTY"), f.pp.Label()));
}

// The lambda makes each model name the test's name, so the names must stay valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Models, GoldenTypes,
                         ::testing::Values("records", "sections", "groupsec", "vminus"),
                         [](const auto& info) { return std::string(info.param); });

// Walks the type chain built from groupsec.QTL and checks each record against the table, in chain
// order.
TEST(XvtypePart, ChainHoldsDimensionsAndGroupLinks) {
  RunFixture f;
  f.Run(Golden("groupsec.QTL"));
  const TextBuffer& text = f.pp.Text();
  // A null varMember means the type must have no GroupVarMember.
  struct Want {
    const char* name;
    int dimension;
    bool varLength, section;
    const char* varMember;
  } want[] = {{"XVR", 1, false, true, nullptr},   {"CELL", 1, false, true, nullptr},
              {"VAR1", 0, true, true, "VAR1"},    {"FIX3", 3, false, true, "VAR1"},
              {"GA", 1, false, true, nullptr},    {"GB", 1, false, true, nullptr},
              {"HOLDER", 2, true, false, nullptr}};
  // The chain starts with XVR even when the source declares no types, as the next test shows.
  const TypeRecord* t = f.pp.Types().Head();
  for (const Want& w : want) {
    // ASSERT stops the loop on a chain shorter than the table before t is used.
    ASSERT_TRUE(t) << w.name;
    EXPECT_EQ(text.View(t->name), w.name);
    EXPECT_EQ(t->dimension, w.dimension) << w.name;
    EXPECT_EQ(t->VarLength, w.varLength) << w.name;
    EXPECT_EQ(t->section, w.section) << w.name;
    // Both sides become strings, so a missing GroupVarMember compares as an empty name.
    EXPECT_EQ(t->GroupVarMember ? std::string(text.View(t->GroupVarMember->name)) : std::string(),
              w.varMember ? w.varMember : "")
        << w.name;
    t = t->next;
  }
  // The chain must end right after HOLDER, with no record past the table.
  EXPECT_EQ(t, nullptr);
}

// A source with no XVTYPE part: the text before the first XPROC has to reach TMPQTL.TMP unchanged.
TEST(XvtypePart, WithoutTypePartTheChainIsXvrAndTheTextIsCopied) {
  RunFixture f;
  const std::string head = "{ no types }\r\nUSES MATH;\r\nCONST K = 2;\r\n";
  f.Run(head + "XPROC Q(VAROT B: XVR);\r\nBEGIN\r\n  B := 1\r\nEND;\r\n" + kEmptySystem);
  EXPECT_TRUE(f.Finished()) << f.LastLine();
  // Only the predefined XVR record is in the chain.
  EXPECT_EQ(f.pp.Types().Head()->next, nullptr);
  EXPECT_EQ(f.dir.Read("TMPQTL.TMP").substr(0, head.size()), head);
  // With no types, m.GTY holds only the label constant and the final \x1a end-of-file byte.
  EXPECT_EQ(f.dir.Read("m.GTY"), "CONST _UCMPLABEL='" + f.pp.Label() + "';\r\n\x1a");
}

// types is the text after "XVTYPE ", messages are the expected error lines in order, and last is
// the log's final line, which is "Err Halt" unless a case stops the run.
struct ErrorCase {
  const char* name;
  std::string types;
  std::vector<std::string> messages;
  std::string last = "Err Halt";
};

// Lets gtest print a failing case as its type text.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.types; }

class XvtypeErrors : public ::testing::TestWithParam<ErrorCase> {};

// Each case is preceded by "XVTYPE " and followed by kTinyXproc, so every error comes from the
// type part.
TEST_P(XvtypeErrors, ReportsTheMessage) {
  RunFixture f;
  f.Run("XVTYPE " + GetParam().types + "\r\n" + kTinyXproc);
  EXPECT_EQ(f.Messages(), GetParam().messages) << GetParam().types;
  EXPECT_EQ(f.LastLine(), GetParam().last) << GetParam().types;
}

const std::string kSyntax = "1 SYNTAX ERR IN XVTYPE PART";
const std::string kStopped = "Stopped";

// Several cases expect two lines: a syntax error followed by the check that the rest of the part
// still reaches. The limit cases count elements: CountTooLarge has 2 fields × 20000 = 40000
// variables, and MemberTooLarge has 65535 − 32767 + 1 = 32769 elements. Both exceed 32767 even
// though neither number on its own does.
INSTANTIATE_TEST_SUITE_P(
    Table, XvtypeErrors,
    ::testing::Values(
        ErrorCase{"DuplicateType", "A = RECORD X: XVR END; a = RECORD Y: XVR END;", {"1 DUPLICATE TYPE IN XVTYPE PART"}},
        ErrorCase{"MisspeltRecord", "A = REC X: XVR END;", {kSyntax}},
        ErrorCase{"EmptyRange", "A = RECORD X: ARRAY[5..1] OF XVR END;", {kSyntax}},
        ErrorCase{"OfMissing", "A = RECORD X: ARRAY[1..3] XVR END;", {kSyntax}},
        ErrorCase{"UndefinedType", "A = RECORD X: FOO END;", {"1 UNDEFINED XVR TYPE"}},
        ErrorCase{"UnderscoreInName", "A = RECORD MY_X: XVR END;", {"MY_X", "1 '_' NOT ALLOWED IN NAME"}},
        ErrorCase{"OneRecordGroup", "(G) = GROUPSEC V: (ARRAY[1..2] OF) XVR;", {"1 SHOULD BE MORE THAN 1 RECORD IN GROUP"}},
        ErrorCase{"NumberInGroup", "(G1, 5) = GROUPSEC V: (ARRAY[1..2] OF) XVR;",
                  {kSyntax, "1 SHOULD BE MORE THAN 1 RECORD IN GROUP"}},
        ErrorCase{"TwoVariableFields", "(G1, G2) = GROUPSEC V, W: (ARRAY[1..2] OF, ARRAY[1..3] OF) XVR;",
                  {"1 ONLY ONE VARIABLE FIELD ALLOWED"}},
        ErrorCase{"GrouprecNotGroupsec", "S1 = SECTION V: XVR; (G1, G2) = GROUPREC V: (ARRAY[1..2] OF, S1);",
                  {"1 MUST BE GROUPSEC"}},
        ErrorCase{"NumericVarraySize", "(G1, G2) = GROUPSEC V: (VARRAY[5] OF, ARRAY[1..3] OF) XVR;",
                  {"1 VARIABLE LENGTH ARRAY SIZE MUST BE AN ALPHA IDENT."}},
        ErrorCase{"TwoVarlengthRecords", "(G1, G2) = GROUPSEC V: (VARRAY[N] OF, VARRAY[M] OF) XVR;",
                  {"1 MORE THAN 1 VARLENGTH REC IN GROUP"}},
        ErrorCase{"MultiSectionRecord", "R = RECORD X: XVR END; (G1, G2) = GROUPSEC V: (R, ARRAY[1..3] OF) XVR;",
                  {"1 MULTIPLE-SEC RECTYPE IN VARLENG FLD"}},
        ErrorCase{"UndefinedInGroup", "(G1, G2) = GROUPSEC V: (NOSUCH, ARRAY[1..3] OF) XVR;", {"1 UNDEFINED XVR TYPE"}},
        ErrorCase{"FieldCountMismatch", "(G1, G2) = GROUPSEC V: (ARRAY[1..3] OF) XVR;", {kSyntax}},
        ErrorCase{"TwoSections", "S = SECTION X: XVR Y: XVR;",
                  {kSyntax, "1 ONLY ONE SECTION ALLOWED IN \"SECTION\" TYPE"}},
        // Counts and dimensions above 32767 are refused, not wrapped; a
        // line before the error names the limit and what broke it.
        ErrorCase{"DimensionTooLarge", "A = RECORD X: ARRAY[1..40000] OF XVR END;",
                  {"Over Foreparse's limit of 32767 elements in an array: ARRAY [1..40000] of field X in type A has 40000",
                   kSyntax}},
        ErrorCase{"CountTooLarge", "A = RECORD X, Y: ARRAY[1..20000] OF XVR END;",
                  {"Over Foreparse's limit of 32767 variables in a type: type A holds 40000", kSyntax}},
        ErrorCase{"HugeBound", "A = RECORD X: ARRAY[1..40000000000000000000] OF XVR END;",
                  {"Over Foreparse's limit of 32767 elements in an array: ARRAY [1..40000000000000000000] of field X in"
                   " type A has far more",
                   kSyntax}},
        ErrorCase{"MemberTooLarge", "(G1, G2) = GROUPSEC V: (VARRAY[N] OF, ARRAY[32767..65535] OF) XVR;",
                  {"Over Foreparse's limit of 32767 elements in an array: ARRAY [32767..65535] of group member G2 has"
                   " 32769",
                   kSyntax}},
        ErrorCase{"HexBounds", "A = RECORD X: ARRAY[$1..$3] OF XVR END;", {kSyntax}},
        // Only types declared before are defined: not the type itself.
        ErrorCase{"SelfReference", "A = RECORD X: A END;", {"1 UNDEFINED XVR TYPE"}},
        ErrorCase{"SectionSelfReference", "S = SECTION X: S;", {"1 UNDEFINED XVR TYPE"}},
        ErrorCase{"GroupOfItself", "S = SECTION X: XVR; (G1, G2) = GROUPREC V: (S, G1);", {"1 UNDEFINED XVR TYPE"}},
        ErrorCase{"GroupSelfField", "(G1, G2) = GROUPSEC V: (ARRAY[1..2] OF, ARRAY[1..3] OF) G1;", {"1 UNDEFINED XVR TYPE"}},
        ErrorCase{"NamelessField", "A = RECORD : XVR; END;", {kSyntax}},
        ErrorCase{"NamelessSecondField", "A = RECORD X: XVR; : XVR END;", {kSyntax}},
        // A missing ':' stops the run; so does the end of the file.
        ErrorCase{"ColonMissing", "A = RECORD X Y END;", {"1  FATAL SYNTAX ERR"}, kStopped},
        ErrorCase{"FourUndefined", "A = RECORD X: C END; B = RECORD X: D END; E = RECORD X: F END; G = RECORD X: H END;",
                  {"1 UNDEFINED XVR TYPE", "1 UNDEFINED XVR TYPE", "1 UNDEFINED XVR TYPE",
                   "1 UNDEFINED XVR TYPE"},
                  kStopped}),
    krv::testing::CaseName{});

// Bounds above 32767 are accepted when the element count is small: 40000..40002 holds 3 elements.
TEST(XvtypePart, LargeBoundsWithASmallCountAreLegal) {
  RunFixture f;
  f.Run("XVTYPE A = RECORD X: ARRAY[40000..40002] OF XVR END;\r\n"
        "MPROC SYSTEM;\r\nVAR Q: A;\r\nBEGIN\r\nEND;\r\n");
  ASSERT_TRUE(f.Finished()) << f.LastLine();
  // The declaration is written back with its bounds as given, with five leading blanks and no
  // blanks around ':'.
  EXPECT_NE(f.dir.Read("m.GTY").find("     X:ARRAY[40000..40002]OF XVR;\r\n"), std::string::npos);
  // The variable name keeps the declared index 40002 rather than one counted from 1. The whole VNM
  // file is printed on failure.
  EXPECT_NE(f.dir.Read("m.VNM").find("_X.Q.X[40002]"), std::string::npos) << f.dir.Read("m.VNM");
}

// Checks the layout of field pieces that are too long to share a line with anything else.
TEST(GeneratedTypes, APieceTooLongForAnyLineFirstWritesTheFourBlanks) {
  // Two long names, one character apart in length, that both take the split layout expected below.
  const std::string n76(76, 'N'), n75(75, 'M');
  RunFixture f;
  f.Run("XVTYPE B = RECORD Y: XVR END; A = RECORD " + n76 + ": XVR; " + n75 + ": B END;\r\n" + kTinyXproc);
  ASSERT_TRUE(f.Finished()) << f.log.Text();
  // Everything from "  _SYSTEM" on is taken from the output itself, so only the type declarations
  // are compared.
  EXPECT_EQ(f.dir.Read("m.GTY"), "  B=RECORD\r\n     Y:XVR;\r\n  END;\r\n  A=RECORD\r\n    \r\n     " + n76 + "\r\n    :XVR;\r\n     " + n75 +
                                     "\r\n    :B;\r\n  END;\r\n" + f.dir.Read("m.GTY").substr(
                                     f.dir.Read("m.GTY").find("  _SYSTEM")));
}

// Each source ends inside the type part: mid-record, after a complete type with nothing following,
// and inside a group's name list.
TEST(XvtypePart, EndOfFileInsideTheTypePartStopsInsteadOfHanging) {
  // A fresh fixture for each source, so no state carries over between them.
  for (const char* src : {"XVTYPE A = RECORD X: XVR", "XVTYPE A = RECORD X: XVR END;", "XVTYPE (A, B"}) {
    RunFixture f;
    f.Run(src);
    EXPECT_EQ(f.Messages(), (std::vector<std::string>{"1  FATAL SYNTAX ERR"})) << src;
    EXPECT_EQ(f.LastLine(), kStopped) << src;
  }
}

}  // namespace
}  // namespace krv::pp::test
