// The texts the programs show, found in their sources: the string literals
// handed to the functions that show a message box or a question, write a
// log line or set a status line. The guide's table of messages must hold
// every one of them (guide_document_test.cpp).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace krv::guide::testing {

// Where one program's texts are and how it shows them.
struct MessageSource {
  std::string program;              // as the guide's table names it: "Foreparse"
  std::vector<std::string> paths;   // files, or directories read without their tests/
  std::vector<std::string> calls;   // functions (or types made with {...}) whose arguments are shown
  std::vector<std::string> fields;  // names whose assigned value is shown: "prepStatus"
  std::vector<std::string> builders;  // functions whose returned text is shown: "CutMapMessage"
  bool pascal = false;              // the solver's runtime units
};

// One call, assignment or returned text: its literal pieces, as a person reads them
// (blanks folded, trimmed), leaving out those without a letter, which only
// join the names and numbers put between them.
struct FoundMessage {
  std::string program;
  std::string where;  // "preprocessor/xvtype_part.cpp:163"
  std::vector<std::string> pieces;
};

// The constants of a program's sources: kName = "text" (C++ only).
using Constants = std::map<std::string, std::string>;
void CollectConstants(const std::string& text, Constants& out);

// The messages of one source file's text; `constants` resolves a kName
// handed to a call or field.
std::vector<FoundMessage> MessagesInText(const std::string& text, const std::string& where,
                                         const MessageSource& source, const Constants& constants);

// Every message of `source`, its paths taken below `root`, in file order.
std::vector<FoundMessage> FindMessages(const std::string& root, const MessageSource& source);

// A row of the guide's tables of messages: its program and its first cell.
using MessageRow = std::pair<std::string, std::string>;

// The texts of `messages` that stand in no row of their program: a row
// holds a text when each literal piece of it stands in the row's cell (the
// names and numbers between the pieces are the guide's to write). One line
// each, "\n  PROGRAM, WHERE: "piece" ... "piece"", a text shown in several
// places named at the first; "" when every text has its row.
std::string MissingFromRows(const std::vector<MessageRow>& rows, const std::vector<FoundMessage>& messages);

}  // namespace krv::guide::testing
