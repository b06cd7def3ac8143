// The texts the programs show, found in their sources.
#include "guide/tests/message_texts.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "guide/tests/guide_document.h"
#include "platform/byte_io.h"

namespace krv::guide::testing {

namespace fs = std::filesystem;

namespace {

// Other covers numbers and character literals, which never become message text and never count as
// brackets.
enum class Kind { Ident, String, Punct, Other };

// One lexical unit and the line it starts on; that line becomes the number after the colon in a
// FoundMessage's where.
struct Token {
  Kind kind;
  std::string text;  // a string's value, escapes undone
  int line;
};

// The casts to unsigned char keep bytes above 127, as in UTF-8 sources, from reaching the <cctype>
// functions as negative values.
bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Pascal names are case-insensitive, so both sides of a Pascal match go through this: Tokens
// upper-cases source words and Listed upper-cases the configured names.
std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The value of a C++ escape at text[i] (just after the backslash); i moves past it.
char CppEscape(const std::string& text, size_t& i) {
  const char c = text[i++];
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '0': return '\0';
    // \x takes every hex digit that follows, e.g. \x4A gives v = 4*16 + 10 = 74, then the sum is
    // cut to a char.
    case 'x': {
      int v = 0;
      while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])))
        v = v * 16 + std::stoi(std::string(1, text[i++]), nullptr, 16);
      return char(v);
    }
    default: return c;  // \\ \" \' and the rest stand for themselves
  }
}

// The tokens of a C++ or (with `pascal`) Pascal text: comments left out,
// literals with their escapes undone, Pascal's words in upper case.
std::vector<Token> Tokens(const std::string& t, bool pascal) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  // Passes over text up to and past `close` (or to the end), counting lines.
  const auto skipPast = [&](const std::string& close) {
    // find gives npos when close is missing, so min caps end at the text's size and an unclosed
    // comment or raw string runs to the end.
    const size_t end = std::min(t.find(close, i), t.size());
    // Newlines inside the skipped stretch are counted so that tokens after a multi-line comment
    // keep their true line.
    line += int(std::count(t.begin() + long(i), t.begin() + long(end), '\n'));
    i = std::min(end + close.size(), t.size());
  };
  while (i < t.size()) {
    const char c = t[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (t.compare(i, 2, "//") == 0) {
      // The newline itself is left for the next pass, which counts the line; Pascal's // comments
      // take this path too.
      i = std::min(t.find('\n', i), t.size());
    } else if (pascal ? c == '{' : t.compare(i, 2, "/*") == 0) {
      skipPast(pascal ? "}" : "*/");
    } else if (pascal && t.compare(i, 2, "(*") == 0) {
      skipPast("*)");
    } else if (!pascal && c == 'R' && i + 1 < t.size() && t[i + 1] == '"' && (i == 0 || !IdentChar(t[i - 1]))) {
      // R"delim( ... )delim"
      const size_t open = t.find('(', i);
      // For R"ab(x)ab" the delimiter is the text between the quote and '(' ("ab"), so close is
      // )ab" and the value is x, with no escapes undone.
      const std::string close = ")" + t.substr(i + 2, open - i - 2) + "\"";
      const size_t end = std::min(t.find(close, open), t.size());
      out.push_back({Kind::String, t.substr(open + 1, end - open - 1), line});
      // i goes back to the '(' so that skipPast counts the newlines inside the raw string before
      // jumping past close.
      i = open;
      skipPast(close);
    } else if (c == (pascal ? '\'' : '"')) {
      std::string value;
      size_t j = i + 1;
      while (j < t.size()) {
        // In Pascal a doubled quote inside a string is one quote, e.g. 'it''s' gives it's.
        if (pascal && t[j] == '\'' && j + 1 < t.size() && t[j + 1] == '\'') {  // '' is one quote
          value += '\'';
          j += 2;
        } else if (t[j] == c) {
          break;
        } else if (!pascal && t[j] == '\\') {
          ++j;
          value += CppEscape(t, j);
        } else {
          value += t[j++];
        }
      }
      out.push_back({Kind::String, value, line});
      // j stops on the closing quote (or at the end), so i moves just past it.
      i = j + 1;
    } else if (!pascal && c == '\'') {
      size_t j = i + 1;
      while (j < t.size() && t[j] != '\'') j += t[j] == '\\' ? 2 : 1;
      out.push_back({Kind::Other, "'", line});
      i = j + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (pascal && (c == '#' || c == '$'))) {
      // Numbers, C++'s with digit separators, Pascal's character codes.
      size_t j = i + 1;
      while (j < t.size() && (IdentChar(t[j]) || t[j] == '.' || (!pascal && t[j] == '\''))) ++j;
      out.push_back({Kind::Other, t.substr(i, j - i), line});
      i = j;
    } else if (IdentStart(c)) {
      size_t j = i;
      while (j < t.size() && IdentChar(t[j])) ++j;
      std::string word = t.substr(i, j - i);
      // u8"..", L"..": the prefix belongs to the literal that follows.
      if (!pascal && j < t.size() && t[j] == '"' && (word == "u8" || word == "L" || word == "u" || word == "U")) {
        i = j;
        continue;
      }
      out.push_back({Kind::Ident, pascal ? Upper(word) : word, line});
      i = j;
    } else {
      // Two-character operators stay whole, so that a comparison is never
      // taken for an assignment.
      static const char* const kPairs[] = {"==", "!=", "<=", ">=", "::", "->", "&&", "||", "+=", "<<", ">>", ":="};
      std::string op(1, c);
      for (const char* p : kPairs)
        if (t.compare(i, 2, p) == 0) op = p;
      out.push_back({Kind::Punct, op, line});
      i += op.size();
    }
  }
  return out;
}

// 'k' then an upper-case letter: kError matches, while k or key does not.
bool IsConstantName(const std::string& name) {
  return name.size() > 1 && name[0] == 'k' && std::isupper(static_cast<unsigned char>(name[1]));
}

bool HasLetter(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// The literal pieces of tokens[from, to): adjacent literals are one piece,
// a constant stands for its text.
std::vector<std::string> Pieces(const std::vector<Token>& tokens, size_t from, size_t to,
                                const Constants& constants) {
  // Adjacent literals join into one raw piece ("a" "b" gives "ab"); any other token ends the run,
  // and a known constant adds its value as a piece of its own.
  std::vector<std::string> raw;
  bool joining = false;
  for (size_t k = from; k < to; ++k) {
    const Token& tk = tokens[k];
    if (tk.kind == Kind::String) {
      if (joining) raw.back() += tk.text;
      else raw.push_back(tk.text);
      joining = true;
      continue;
    }
    joining = false;
    if (tk.kind == Kind::Ident) {
      auto c = constants.find(tk.text);
      if (c != constants.end()) raw.push_back(c->second);
    }
  }
  // Pieces are passed through FoldBlanks; those without a letter (such as ": " between two names)
  // are dropped, and repeats are kept once, in first-seen order.
  std::vector<std::string> out;
  for (const std::string& r : raw) {
    std::string f = FoldBlanks(r);
    if (HasLetter(f) && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  }
  return out;
}

// How a token changes the depth of brackets: 1 opens one, -1 closes one.
int Nesting(const Token& t) {
  if (t.kind != Kind::Punct) return 0;
  if (t.text == "(" || t.text == "[" || t.text == "{") return 1;
  if (t.text == ")" || t.text == "]" || t.text == "}") return -1;
  return 0;
}

// The index just past the bracket that closes tokens[open] ("(").
size_t PastClose(const std::vector<Token>& tokens, size_t open) {
  // Depth counts from tokens[open] itself, so it is 1 after the opener and the first closer that
  // brings it back to 0 matches it; any bracket kind counts. Unbalanced input gives tokens.size().
  int depth = 0;
  for (size_t k = open; k < tokens.size(); ++k) {
    const int n = Nesting(tokens[k]);
    depth += n;
    if (n < 0 && depth == 0) return k + 1;
  }
  return tokens.size();
}

// The index of the ";" that ends the statement from `from`, at its own
// depth, or of the bracket that closes the one it stands in.
size_t StatementEnd(const std::vector<Token>& tokens, size_t from) {
  // A ';' inside brackets, as in a for header, is passed over. depth < 0 means a bracket that
  // opened before `from` has closed, so an argument list or initializer ends the statement there
  // too.
  int depth = 0;
  for (size_t k = from; k < tokens.size(); ++k) {
    depth += Nesting(tokens[k]);
    if (depth < 0 || (depth == 0 && tokens[k].kind == Kind::Punct && tokens[k].text == ";")) return k;
  }
  return tokens.size();
}

// For Pascal the configured name is upper-cased to meet the already upper-cased token.
bool Listed(const std::vector<std::string>& names, const std::string& name, bool pascal) {
  for (const std::string& n : names)
    if ((pascal ? Upper(n) : n) == name) return true;
  return false;
}

std::string ReadText(const fs::path& file) {
  std::string text;
  krv::platform::ReadFileBytes(file.string(), text);
  return text;
}

}  // namespace

void CollectConstants(const std::string& text, Constants& out) {
  const std::vector<Token> t = Tokens(text, false);
  // k + 2 < size leaves room for the name, an opener and at least one more token.
  for (size_t k = 0; k + 2 < t.size(); ++k) {
    if (t[k].kind != Kind::Ident || !IsConstantName(t[k].text)) continue;
    size_t v = k + 1;
    // kName[] skips the empty array brackets.
    if (t[v].text == "[" && v + 1 < t.size() && t[v + 1].text == "]") v += 2;
    // '=', '{' or '(' start an initializer, covering kA = "x", kA{"x"} and kA("x"); kList[] =
    // {"a", "b"} lands on '{', not a literal, and is left out.
    if (v >= t.size() || (t[v].text != "=" && t[v].text != "{" && t[v].text != "(")) continue;
    ++v;
    std::string value;
    // end walks over adjacent literals. emplace leaves an existing name untouched, so on a
    // repeated name the first file in sorted order wins.
    size_t end = v;
    while (end < t.size() && t[end].kind == Kind::String) value += t[end++].text;
    // Only a constant that is one literal; an expression is no text of its own.
    if (end > v && end < t.size() &&
        (t[end].text == ";" || t[end].text == "}" || t[end].text == ")" || t[end].text == ","))
      out.emplace(t[k].text, value);
  }
}

std::vector<FoundMessage> MessagesInText(const std::string& text, const std::string& where,
                                         const MessageSource& source, const Constants& constants) {
  const std::vector<Token> t = Tokens(text, source.pascal);
  // Pascal's ":=" arrives as one Punct token from Tokens.
  const std::string assign = source.pascal ? ":=" : "=";
  std::vector<FoundMessage> out;
  for (size_t k = 0; k + 1 < t.size(); ++k) {
    if (t[k].kind != Kind::Ident) continue;
    size_t from = 0, to = 0;
    // A builder's definition: each of its return statements is a text.
    if (t[k + 1].text == "(" && Listed(source.builders, t[k].text, source.pascal)) {
      size_t body = PastClose(t, k + 1);
      while (body < t.size() && t[body].kind == Kind::Ident) ++body;  // const, override
      if (body < t.size() && t[body].text == "{") {
        const size_t end = PastClose(t, body);
        for (size_t r = body; r < end; ++r) {
          if (t[r].kind != Kind::Ident || t[r].text != "return") continue;
          // Each return's expression, up to its own ';', is one message, numbered by the return's
          // line.
          std::vector<std::string> pieces = Pieces(t, r + 1, StatementEnd(t, r + 1), constants);
          if (!pieces.empty())
            out.push_back({source.program, where + ":" + std::to_string(t[r].line), std::move(pieces)});
        }
        // Jumping to the body's last token means its returns are not read twice and calls or
        // assignments inside a builder's body are not looked at.
        k = end - 1;
        continue;
      }
    }
    // In C++, a listed type may be built with braces, e.g. Fault{"text"}.
    const bool opens = t[k + 1].text == "(" || (!source.pascal && t[k + 1].text == "{");  // Fault{...}
    if (opens && Listed(source.calls, t[k].text, source.pascal)) {
      from = k + 2;
      // The range runs from after the opener up to the matching closer, so literals in nested
      // calls count too.
      to = PastClose(t, k + 1) - 1;
    } else if (t[k + 1].text == assign && Listed(source.fields, t[k].text, source.pascal)) {
      from = k + 2;
      to = StatementEnd(t, from);
    } else {
      continue;
    }
    std::vector<std::string> pieces = Pieces(t, from, to, constants);
    if (!pieces.empty())
      out.push_back({source.program, where + ":" + std::to_string(t[k].line), std::move(pieces)});
  }
  return out;
}

std::vector<FoundMessage> FindMessages(const std::string& root, const MessageSource& source) {
  std::vector<fs::path> files;
  const auto wanted = [&](const fs::path& p) {
    const std::string ext = p.extension().string();
    return source.pascal ? ext == ".pas" : ext == ".cpp" || ext == ".h";
  };
  for (const std::string& p : source.paths) {
    const fs::path full = fs::path(root) / p;
    // A path naming a file is taken whatever its extension.
    if (fs::is_regular_file(full)) {
      files.push_back(full);
      continue;
    }
    for (auto it = fs::recursive_directory_iterator(full); it != fs::recursive_directory_iterator(); ++it) {
      // Any directory named tests is pruned, so no file below it is read.
      if (it->is_directory() && it->path().filename() == "tests") it.disable_recursion_pending();
      else if (it->is_regular_file() && wanted(it->path())) files.push_back(it->path());
    }
  }
  // Sorting fixes the output order, and thus which value a repeated constant name keeps, whatever
  // order the directory walk gives.
  std::sort(files.begin(), files.end());
  Constants constants;
  // Constants come from every file before any messages, so a kName defined in one file resolves in
  // another; Pascal sources get none.
  if (!source.pascal)
    for (const fs::path& f : files) CollectConstants(ReadText(f), constants);
  std::vector<FoundMessage> out;
  for (const fs::path& f : files) {
    std::vector<FoundMessage> found =
        MessagesInText(ReadText(f), fs::relative(f, root).string(), source, constants);
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

std::string MissingFromRows(const std::vector<MessageRow>& rows, const std::vector<FoundMessage>& messages) {
  std::string missing;
  std::set<std::string> said;
  for (const FoundMessage& m : messages) {
    // Pieces may stand in any order in the cell: "Cannot open" and "file" both lie in "Cannot open
    // the file X" for the same program.
    const bool found = std::any_of(rows.begin(), rows.end(), [&](const MessageRow& row) {
      return row.first == m.program && std::all_of(m.pieces.begin(), m.pieces.end(), [&](const std::string& p) {
               return row.second.find(p) != std::string::npos;
             });
    });
    std::string text;
    for (const std::string& p : m.pieces) text += (text.empty() ? "\"" : " ... \"") + p + "\"";
    // insert's second is false when this program and text were already reported.
    if (!found && said.insert(m.program + text).second) missing += "\n  " + m.program + ", " + m.where + ": " + text;
  }
  return missing;
}

}  // namespace krv::guide::testing
