// Find and replace in the editors' memos: the search steps, the caret line,
// and which memos a search or a replace works on.
#include "guide/find_replace.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/text.h"
#include "platform/user_prompts.h"

namespace pf = krv::platform;

namespace krv::guide {

FindTargets TargetsFor(FindCommand command) {
  FindTargets t;
  switch (command) {
    case FindCommand::SearchQtl: t.searchQtl = true; break;
    case FindCommand::SearchPsy: t.searchPsy = true; break;
    case FindCommand::SearchBoth: t.searchQtl = t.searchPsy = true; break;
    case FindCommand::SearchAny: t.searchAny = true; break;
    case FindCommand::SearchSosi: t.searchSosi = true; break;
  }
  // The bools add as ints; SearchBoth sets two flags, every other command one.
  [[maybe_unused]] int set = t.searchQtl + t.searchPsy + t.searchAny + t.searchSosi;
  assert(set == 1 || set == 2);  // every command has a memo to search
  return t;
}

std::optional<std::string> FindCaptionFor(FindCommand command) {
  switch (command) {
    case FindCommand::SearchQtl: return "Find/Replace in QTL file";
    case FindCommand::SearchPsy: return "Find/Replace in PSY file";
    case FindCommand::SearchBoth: return "Find/Replace in both QTL and PSY";
    case FindCommand::SearchAny: return "Find/Replace in Any file";
    // Sosi has no Find/Replace caption.
    case FindCommand::SearchSosi: return std::nullopt;
  }
  // Reached only for a value outside the enum's cases.
  return std::nullopt;
}

int CaretLineNumber(std::string_view text, size_t selStart) {
  selStart = std::min(selStart, text.size());
  return 1 + int(std::count(text.begin(), text.begin() + ptrdiff_t(selStart), '\n'));
}

namespace {

// The find text as compared: cut to its limit, upper-cased unless exact.
std::string Pattern(std::string_view find, bool caseSensitive) {
  // Find text past kMaxFindText is dropped before comparing, so a longer find matches by its
  // prefix.
  find = find.substr(0, kMaxFindText);
  return caseSensitive ? std::string(find) : pf::UpperAscii(find);
}

bool MatchesAt(std::string_view text, size_t at, std::string_view pattern, bool caseSensitive) {
  assert(at + pattern.size() <= text.size());  // a search only tries places where the pattern fits
  // The folded compare upper-cases only the text, since Pattern has already upper-cased the
  // pattern.
  if (caseSensitive) return std::memcmp(text.data() + at, pattern.data(), pattern.size()) == 0;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pf::UpperAscii(text[at + i]) != pattern[i]) return false;
  return true;
}

}  // namespace

std::optional<size_t> FindForward(std::string_view text, std::string_view find,
                                  bool caseSensitive, size_t selStart, bool lastSearchHit) {
  const std::string pattern = Pattern(find, caseSensitive);
  const size_t n = pattern.size();
  if (n == 0 || n > text.size()) return std::nullopt;
  // After a hit the selection starts on it, so one is added to move past it; otherwise the search
  // may match at selStart itself.
  const size_t from = selStart + (lastSearchHit ? 1 : 0);
  // This cannot underflow, since n <= text.size() was checked: text 10 and pattern 3 give last 7.
  const size_t last = text.size() - n;  // the last start at which the pattern fits
  if (from > last) return std::nullopt;
  // Candidates are found by their first character with memchr; a folded
  // search looks for both spellings of a letter, each scan resumed only
  // once the candidates have passed its last find.
  const char upper = pattern[0];
  // A folded pattern "AB" scans for both 'A' and 'a'; a pattern whose first character is not a
  // letter needs only one scan.
  const char lower = (!caseSensitive && upper >= 'A' && upper <= 'Z') ? char(upper + 32) : upper;
  const char* const base = text.data();
  // end is one past the last start; a scan returns it when it finds nothing, so it also means no
  // more candidates.
  const char* const end = base + last + 1;
  auto scan = [&](const char* start, char c) -> const char* {
    const void* p = std::memchr(start, c, size_t(end - start));
    return p ? static_cast<const char*>(p) : end;
  };
  const char* nextUpper = scan(base + from, upper);
  const char* nextLower = lower == upper ? end : scan(base + from, lower);
  for (;;) {
    // Taking the nearer of the two candidates keeps them in text order, so the first match is the
    // one returned.
    const char* p = std::min(nextUpper, nextLower);
    if (p == end) return std::nullopt;
    const size_t at = size_t(p - base);
    if (MatchesAt(text, at, pattern, caseSensitive)) return at;
    // Only the scan whose candidate failed moves on; the other one's next find is still ahead of
    // p.
    if (p == nextUpper) nextUpper = scan(p + 1, upper);
    if (p == nextLower) nextLower = scan(p + 1, lower);
  }
}

std::optional<size_t> FindBackward(std::string_view text, std::string_view find,
                                   bool caseSensitive, size_t selStart, bool lastSearchHit) {
  const std::string pattern = Pattern(find, caseSensitive);
  const size_t n = pattern.size();
  if (n == 0 || n > text.size()) return std::nullopt;
  // After a hit at 0 there is nothing before it.
  if (lastSearchHit && selStart == 0) return std::nullopt;
  // The walk starts just before the last hit, or at selStart, clamped to the last place the
  // pattern fits, and moves down to 0.
  size_t at = std::min(lastSearchHit ? selStart - 1 : selStart, text.size() - n);
  for (;; --at) {
    if (MatchesAt(text, at, pattern, caseSensitive)) return at;
    if (at == 0) return std::nullopt;
  }
}

void FindState::Select(FindCommand command) {
  targets_ = TargetsFor(command);
  // A new command forgets which memos had hits.
  memoHit_.fill(false);
}

std::vector<FindMemo> FindState::SearchOrder() const {
  // Sosi and Any are each searched alone; otherwise Qtl comes before Psy.
  if (targets_.searchSosi) return {FindMemo::Sosi};
  if (targets_.searchAny) return {FindMemo::Any};
  std::vector<FindMemo> order;
  if (targets_.searchQtl) order.push_back(FindMemo::Qtl);
  if (targets_.searchPsy) order.push_back(FindMemo::Psy);
  return order;
}

std::optional<size_t> FindState::Search(FindMemo memo, std::string_view text, size_t selStart,
                                        std::string_view find, bool caseSensitive,
                                        bool forward) {
  auto hit = forward ? FindForward(text, find, caseSensitive, selStart, lastSearchHit_)
                     : FindBackward(text, find, caseSensitive, selStart, lastSearchHit_);
  // Each memo keeps whether its latest search hit, for ReplaceTargets.
  memoHit_[size_t(memo)] = hit.has_value();
  if (hit)
    lastSearchHit_ = true;
  else
    pf::Prompts().ShowMessage("No find");
  return hit;
}

std::vector<FindMemo> FindState::ReplaceTargets() const {
  std::vector<FindMemo> order = SearchOrder();
  // A single memo is replaced in whether or not it was hit. With two, only those whose last search
  // hit are used, so none when neither hit.
  if (order.size() < 2) return order;
  std::vector<FindMemo> hit;
  for (FindMemo m : order)
    if (memoHit_[size_t(m)]) hit.push_back(m);
  return hit;
}

}  // namespace krv::guide
