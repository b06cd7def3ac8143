// Token lists: linking, cutting, deleting and generated tokens.
#include "preprocessor/token_list.h"

#include <cassert>
#include <string>

#include "platform/text.h"
#include "preprocessor/syntax_error.h"

namespace krv::pp {

namespace {

// A generated token's leading text and its text are each cut to this many
// characters; a longer text goes in as pieces of it (InsertTextAfter).
constexpr size_t kMaxGeneratedText = 80;

}  // namespace

// The next pointer is saved before delete frees the node. All three pointers are reset, so the
// list can be reused.
void TokenList::Clear() {
  TokenNode* n = head;
  while (n) {
    TokenNode* next = n->next;
    delete n;
    n = next;
  }
  head = current = tail = nullptr;
}

// When Current is set, the node is spliced between Current and its successor, and it becomes the
// tail only when Current was the tail.
TokenNode* TokenList::AppendAfterCurrent() {
  auto* n = new TokenNode;
  if (!current) {
    // An empty list, or one whose Current was lost: the node goes last.
    n->prev = tail;
    if (tail) tail->next = n; else head = n;
    tail = n;
  } else {
    n->prev = current;
    n->next = current->next;
    if (current->next) current->next->prev = n; else tail = n;
    current->next = n;
  }
  current = n;
  return n;
}

// A null Current leaves the list unchanged. Otherwise Current stays in the list as its tail.
void TokenList::CutListAtCurrent() {
  if (!current) return;
  TokenNode* n = current->next;
  current->next = nullptr;
  tail = current;
  while (n) {
    TokenNode* next = n->next;
    delete n;
    n = next;
  }
}

// A null Current does nothing. Deleting the only node leaves head, tail and Current all null.
void TokenList::DeleteToken() {
  TokenNode* c = current;
  if (!c) return;
  TokenNode* x = c->next;
  TokenNode* v = c->prev;
  if (v) v->next = x; else head = x;
  if (x) x->prev = v; else tail = v;
  current = x ? x : v;
  delete c;
}

// Only the text references and the token's attributes are copied; the links come from
// AppendAfterCurrent.
void TokenList::InsertTokenCopy(const TokenNode& node) {
  TokenNode* n = AppendAfterCurrent();
  n->leadStart = node.leadStart;
  n->tokenStart = node.tokenStart;
  n->length = node.length;
  n->separator = node.separator;
  n->kind = node.kind;
  n->keyword = node.keyword;
}

// The prefix is appended just before the token text, so leadStart..tokenStart spans exactly the
// prefix and LeadLength() equals its cut size. A full generated region ends the run through
// FatalStop. The keyword is found from the cut text.
void SetGeneratedText(TextBuffer& text, TokenNode& node, std::string_view prefix,
                      std::string_view tokenText) {
  prefix = prefix.substr(0, kMaxGeneratedText);
  tokenText = tokenText.substr(0, kMaxGeneratedText);
  node.leadStart = text.GenPtr();
  if (!text.AppendGenerated(prefix)) FatalStop();
  node.tokenStart = text.GenPtr();
  if (!text.AppendGenerated(tokenText)) FatalStop();
  node.length = uint32_t(tokenText.size());
  node.keyword = ClassifyKeyword(tokenText);
}

// A single end-of-file character counts as a subprogram keyword, so it ends the text before it
// just as XPROC does.
TokenKeyword ClassifyKeyword(std::string_view token) {
  // Only these lengths can match; most tokens fail on the first test.
  switch (token.size()) {
    case 1: return token[0] == kEofChar ? kSubprogramKeyword : kNoKeyword;
    case 5: return platform::EqualsCaseBlind(token, "XPROC") || platform::EqualsCaseBlind(token, "MPROC")
                       ? kSubprogramKeyword : kNoKeyword;
    case 7: return platform::EqualsCaseBlind(token, "XDXPROC") ? kSubprogramKeyword : kNoKeyword;
    case 8: return platform::EqualsCaseBlind(token, "FUNCTION") ? kSubprogramKeyword : kNoKeyword;
    case 9: return platform::EqualsCaseBlind(token, "PROCEDURE") ? kSubprogramKeyword : kNoKeyword;
    default: return kNoKeyword;
  }
}

void InsertTokenAfter(TextBuffer& text, TokenList& list, std::string_view prefix,
                      std::string_view tokenText) {
  TokenNode* n = list.AppendAfterCurrent();
  SetGeneratedText(text, *n, prefix, tokenText);
}

// A 200-character text becomes three tokens: characters 0–79 with the prefix, 80–159, and 160–199.
// The first piece keeps its own keyword classification.
void InsertTextAfter(TextBuffer& text, TokenList& list, std::string_view prefix,
                     std::string_view tokenText) {
  InsertTokenAfter(text, list, prefix, tokenText.substr(0, kMaxGeneratedText));
  for (size_t at = kMaxGeneratedText; at < tokenText.size(); at += kMaxGeneratedText) {
    InsertTokenAfter(text, list, "", tokenText.substr(at, kMaxGeneratedText));
    list.current->keyword = kNoKeyword;  // a piece of a text, never a word of its own
  }
}

// The node becomes both head and Current; on an empty list it is also the tail.
void InsertTokenAtHead(TextBuffer& text, TokenList& list, std::string_view prefix,
                       std::string_view tokenText) {
  auto* n = new TokenNode;
  SetGeneratedText(text, *n, prefix, tokenText);
  n->next = list.head;
  if (list.head) list.head->prev = n; else list.tail = n;
  list.head = list.current = n;
}

// Skips "{...}" and "(*...*)" comments and drops blanks, keeping every other character, such as
// line breaks and commas. An unclosed comment runs to the end of the leading text. Output stops
// once 80 characters are collected.
std::string StatementTextCompact(const TextBuffer& text, const TokenNode& node) {
  std::string_view lead = text.View(node.leadStart, node.LeadLength());
  std::string out;
  for (size_t i = 0; i < lead.size() && out.size() < 80; ++i) {
    char c = lead[i];
    if (c == '{') {
      while (i < lead.size() && lead[i] != '}') ++i;
    } else if (c == '(' && i + 1 < lead.size() && lead[i + 1] == '*') {
      // This moves past "(*". The scan then stops on the '*' of "*)", the ++i below steps past it,
      // and the loop's ++i steps past ')'.
      i += 2;
      while (i < lead.size() && !(lead[i] == '*' && i + 1 < lead.size() && lead[i + 1] == ')')) ++i;
      ++i;
    } else if (c != ' ') {
      out += c;
    }
  }
  return out;
}

// The new token carries the old one's compacted leading text. Deleting the old node moves Current
// to its successor, which is the new token.
void ReplaceToken(TextBuffer& text, TokenList& list, std::string_view tokenText) {
  assert(list.current);
  TokenNode* old = list.current;
  std::string prefix = StatementTextCompact(text, *old);
  InsertTokenAfter(text, list, prefix, tokenText);
  list.current = old;
  list.DeleteToken();
}

// Setting Current to the tail makes the copies go at the end of `to`. When `from` is empty,
// Current is left at the tail, which is null for an empty list.
void CopyTokenList(TokenList& to, const TokenList& from) {
  to.current = to.tail;
  TokenNode* first = nullptr;
  for (const TokenNode* n = from.head; n; n = n->next) {
    to.InsertTokenCopy(*n);
    if (!first) first = to.current;
  }
  if (first) to.current = first;
}

}  // namespace krv::pp
