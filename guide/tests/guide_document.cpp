// The modeller's guide as its tests read it.
#include "guide/tests/guide_document.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/byte_io.h"

namespace krv::guide::testing {

namespace {

// Lower-cases byte by byte; the cast to unsigned char keeps bytes above 127 from reaching tolower
// as negative values.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One tag: its name (lower case, "/x" for a closing one), attributes and extent.
struct Tag {
  // A closing tag keeps its slash, so "</td>" gives "/td"; this is how ElementEnd and the callers
  // tell openings from closings.
  std::string name;
  // Keys are lower-cased and values kept as written; a key given twice keeps its last value, and a
  // key with no '=' maps to "".
  std::map<std::string, std::string> attributes;
  size_t begin = 0;  // the '<'
  size_t end = 0;    // just past the '>'
};

// The next tag at or after `from`, comments passed over; none: name "".
Tag NextTag(const std::string& h, size_t from) {
  Tag tag;
  size_t i = h.find('<', from);
  // Each "<!--" is passed over to the first '<' after its "-->"; a comment without "-->" ends the
  // search, so no tag after it is found.
  while (i != std::string::npos && h.compare(i, 4, "<!--") == 0) {
    const size_t close = h.find("-->", i);
    i = close == std::string::npos ? close : h.find('<', close + 3);
  }
  // The empty name is the signal that every caller's loop stops on.
  if (i == std::string::npos) return tag;
  tag.begin = i;
  size_t j = i + 1;
  while (j < h.size() && !std::isspace(static_cast<unsigned char>(h[j])) && h[j] != '>') ++j;
  tag.name = Lower(h.substr(i + 1, j - i - 1));
  // Drops a trailing slash, so "<br/>" reads as "br"; the slash of "<br />" is skipped in the
  // attribute loop below instead.
  if (!tag.name.empty() && tag.name.back() == '/') tag.name.pop_back();
  while (j < h.size() && h[j] != '>') {
    if (std::isspace(static_cast<unsigned char>(h[j])) || h[j] == '/') {
      ++j;
      continue;
    }
    size_t k = j;
    while (k < h.size() && h[k] != '=' && h[k] != '>' && !std::isspace(static_cast<unsigned char>(h[k]))) ++k;
    const std::string key = Lower(h.substr(j, k - j));
    std::string value;
    if (k < h.size() && h[k] == '=') {
      ++k;
      // A quoted value runs to the same quote and may hold blanks and '>'; an unquoted one ends at
      // white space or '>'.
      const char q = h[k];
      if (q == '"' || q == '\'') {
        const size_t close = h.find(q, k + 1);
        value = h.substr(k + 1, close - k - 1);
        k = close + 1;
      } else {
        const size_t start = k;
        while (k < h.size() && h[k] != '>' && !std::isspace(static_cast<unsigned char>(h[k]))) ++k;
        value = h.substr(start, k - start);
      }
    }
    tag.attributes[key] = value;
    j = k;
  }
  // Clamped so that a tag with no '>' before the end of the text still ends inside it.
  tag.end = std::min(j + 1, h.size());
  return tag;
}

// Where the element opened by `open` ends: the start of its closing tag
// (elements of the same name inside it counted), and just past that tag.
std::pair<size_t, size_t> ElementEnd(const std::string& h, const Tag& open) {
  // Counts nested elements of the same name: for "<li><li></li></li>" the inner opening raises
  // depth to 2, the first "</li>" lowers it to 1, and the second returns. An element that is never
  // closed runs to the end of the text.
  int depth = 1;
  size_t at = open.end;
  for (Tag t = NextTag(h, at); !t.name.empty(); t = NextTag(h, t.end)) {
    if (t.name == open.name) ++depth;
    if (t.name == "/" + open.name && --depth == 0) return {t.begin, t.end};
  }
  return {h.size(), h.size()};
}

bool HasClass(const Tag& t, const std::string& cls) {
  auto it = t.attributes.find("class");
  if (it == t.attributes.end()) return false;
  // The class is split on white space, so "messages wide" holds "messages" and "wide" but not
  // "mess".
  std::istringstream words(it->second);
  for (std::string w; words >> w;)
    if (w == cls) return true;
  return false;
}

const std::map<std::string, std::string>& Entities() {
  static const std::map<std::string, std::string> e = {
      {"amp", "&"},       {"lt", "<"},         {"gt", ">"},        {"quot", "\""},
      {"apos", "'"},      {"nbsp", " "},       {"times", "\xd7"},  {"minus", "-"},
      {"sup2", "\xb2"},   {"rarr", "->"},      {"larr", "<-"},     {"mdash", "--"},
      {"ndash", "-"},     {"hellip", "..."},   {"deg", "\xb0"},    {"middot", "\xb7"}};
  return e;
}

std::string Decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t semi = text[i] == '&' ? text.find(';', i) : std::string::npos;
    // An '&' starts a reference only when a ';' follows within ten characters; otherwise it is
    // copied as it stands.
    if (semi == std::string::npos || semi - i > 10) {
      out += text[i];
      continue;
    }
    const std::string name = text.substr(i + 1, semi - i - 1);
    if (!name.empty() && name[0] == '#') {
      // Numeric references are read as decimal, or as hex after 'x' or 'X'; a code of 256 or more
      // gives "?". For example, "&#233;" gives the byte 233 and "&#x2192;" gives "?".
      const int code = name.size() > 1 && (name[1] == 'x' || name[1] == 'X')
                           ? std::stoi(name.substr(2), nullptr, 16)
                           : std::stoi(name.substr(1));
      out += code < 256 ? std::string(1, char(code)) : "?";
    } else if (auto it = Entities().find(name); it != Entities().end()) {
      out += it->second;
    } else {
      // An unknown name is kept whole, '&' and ';' included.
      out += text.substr(i, semi - i + 1);
    }
    // Jumps to the ';' so that the loop's increment resumes just past the reference.
    i = semi;
  }
  return out;
}

const std::map<std::string, std::string>& MarkKinds() {
  // (tag, class) -> kind; a kbd is a key whatever its class.
  static const std::map<std::string, std::string> kinds = {
      {"span win", "win"},   {"span btn", "btn"},   {"span menu", "menu"},
      {"span item", "item"}, {"code typed", "typed"}, {"code var", "var"},
      {"q says", "says"}};
  return kinds;
}

}  // namespace

// Tags are cut out before the entities are decoded, so an "&lt;" in the text is never read as a
// tag. An inline tag adds nothing, so "<i>FILE</i>:" stays "FILE:", while any other tag adds a
// blank, so "a<br>b" gives "a b".
std::string TextOf(const std::string& html) {
  std::string bare;
  size_t at = 0;
  for (Tag t = NextTag(html, 0); !t.name.empty(); t = NextTag(html, t.end)) {
    bare += html.substr(at, t.begin - at);
    // A block's tag parts the words on either side, as a cell or a line break does.
    static const char* const kInline[] = {"code", "b", "i", "em", "strong", "span", "q", "kbd", "a", "var", "sub", "sup"};
    const std::string name = t.name[0] == '/' ? t.name.substr(1) : t.name;
    if (std::find(std::begin(kInline), std::end(kInline), name) == std::end(kInline)) bare += ' ';
    at = t.end;
  }
  bare += html.substr(std::min(at, html.size()));
  return FoldBlanks(Decoded(bare));
}

// For example, "  a \n b " gives "a b": a blank is added only after a non-blank, and one trailing
// blank is dropped at the end.
std::string FoldBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

GuideDocument::GuideDocument(std::string html) : html_(std::move(html)) {}

GuideDocument GuideDocument::Load(const std::string& path) {
  std::string html;
  if (!krv::platform::ReadFileBytes(path, html)) throw std::runtime_error("cannot read the guide " + path);
  return GuideDocument(std::move(html));
}

// Only the first element whose data-step equals `id` is read. Its marks are the tags that begin
// before its closing tag.
std::vector<GuideMark> GuideDocument::Step(const std::string& id) const {
  for (Tag t = NextTag(html_, 0); !t.name.empty(); t = NextTag(html_, t.end)) {
    auto it = t.attributes.find("data-step");
    if (it == t.attributes.end() || it->second != id) continue;
    const size_t stop = ElementEnd(html_, t).first;
    std::vector<GuideMark> marks;
    for (Tag m = NextTag(html_, t.end); !m.name.empty() && m.begin < stop; m = NextTag(html_, m.end)) {
      if (m.name == "img") {
        marks.push_back({"picture", m.attributes["src"]});
        continue;
      }
      // A kbd is a key unless its class holds "ref"; a (tag, class) pair from MarkKinds that
      // matches replaces this default. A tag that is no mark is looked into, so marks nested in
      // ordinary elements are still found.
      std::string kind = m.name == "kbd" && !HasClass(m, "ref") ? "key" : "";
      for (const auto& [key, k] : MarkKinds()) {
        const size_t blank = key.find(' ');
        if (key.substr(0, blank) == m.name && HasClass(m, key.substr(blank + 1))) kind = k;
      }
      if (kind.empty()) continue;
      const auto [inner, past] = ElementEnd(html_, m);
      marks.push_back({kind, TextOf(html_.substr(m.end, inner - m.end))});
      // Resumes the scan past the mark's closing tag, so that tags inside the mark's text are not
      // taken as marks of their own. An img has no closing tag and is not skipped this way.
      m.end = past;
    }
    return marks;
  }
  throw std::runtime_error("the guide has no step \"" + id + "\"");
}

std::vector<std::string> GuideDocument::StepIds() const { return Attributes("*", "data-step"); }

std::vector<GuideTable> GuideDocument::Tables(const std::string& cls) const {
  std::vector<GuideTable> out;
  for (Tag t = NextTag(html_, 0); !t.name.empty(); t = NextTag(html_, t.end)) {
    // Every table whose class holds `cls` is read, in document order.
    if (t.name != "table" || !HasClass(t, cls)) continue;
    GuideTable table;
    table.id = t.attributes["id"];
    table.program = t.attributes["data-program"];
    const size_t stop = ElementEnd(html_, t).first;
    for (Tag c = NextTag(html_, t.end); !c.name.empty() && c.begin < stop; c = NextTag(html_, c.end)) {
      // A row begins at each "tr"; a cell met before any row is dropped.
      if (c.name == "tr") table.rows.emplace_back();
      if ((c.name == "td" || c.name == "th") && !table.rows.empty()) {
        const auto [inner, past] = ElementEnd(html_, c);
        table.rows.back().push_back(TextOf(html_.substr(c.end, inner - c.end)));
        // Skips past the cell's closing tag, so that inline tags within it are not scanned again.
        c.end = past;
      }
    }
    out.push_back(std::move(table));
  }
  return out;
}

std::vector<std::string> GuideDocument::Attributes(const std::string& tag, const std::string& attribute) const {
  std::vector<std::string> out;
  for (Tag t = NextTag(html_, 0); !t.name.empty(); t = NextTag(html_, t.end)) {
    // Names are compared lower-cased, so `tag` must be given in lower case; closing tags carry no
    // attributes.
    if (tag != "*" && t.name != tag) continue;
    auto it = t.attributes.find(attribute);
    if (it != t.attributes.end()) out.push_back(it->second);
  }
  return out;
}

// The marks are read once, here; a missing step throws from the constructor.
StepWalk::StepWalk(const GuideDocument& guide, const std::string& id) : id_(id), marks_(guide.Step(id)) {}

std::string StepWalk::Next(const std::string& kind) {
  if (at_ >= marks_.size())
    throw std::runtime_error("the guide's step \"" + id_ + "\" ends where the walk expects a " + kind);
  // The position advances before the kind is checked, but a mismatch throws all the same.
  const GuideMark& m = marks_[at_++];
  if (m.kind != kind)
    throw std::runtime_error("the guide's step \"" + id_ + "\" names the " + m.kind + " \"" + m.text +
                             "\" where the walk expects a " + kind);
  return m.text;
}

void StepWalk::Done() const {
  // Names the first mark the walk did not take.
  if (at_ < marks_.size())
    throw std::runtime_error("the guide's step \"" + id_ + "\" goes on with the " + marks_[at_].kind +
                             " \"" + marks_[at_].text + "\", which the walk does not take");
}

}  // namespace krv::guide::testing
