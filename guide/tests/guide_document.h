// The modeller's guide (KRVdoc.html) as its tests read it: the text of its
// tables, its pictures and links, and the steps of its walk-through with
// the names each step gives of windows, buttons, menus, keys and texts.
//
// A step of the walk-through is an element carrying data-step="ID"; inside
// it, in the order the prose names them:
//   <span class="win">Guide:TANKS</span>    a window, by its caption
//   <span class="btn">Preprocess</span>     a button, by its caption
//   <span class="menu">File</span>          a menu of the menu bar, or a
//   <span class="item">Load</span>          command of the menu named before it
//   <kbd>F4</kbd>                           a key pressed (<kbd class="ref"> only mentions one)
//   <code class="typed">TANKS.PRB</code>    text typed
//   <code class="var">_X.F.Q[0]</code>      a variable, by its name, where a window lists it
//   <q class="says">---FINISHED</q>         a text the window shows
//   <img src="KRVdoc-03.png" ...>           the picture of that moment
// The step ends where its element ends (steps are not nested).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace krv::guide::testing {

// What a piece of the guide's HTML says as text: tags left out, character
// entities undone (named ones to their Latin-1 byte), white space folded.
std::string TextOf(const std::string& html);

// A text as a person reads it: each run of white space one blank, none at the ends.
std::string FoldBlanks(const std::string& text);

struct GuideMark {
  std::string kind;  // "win", "btn", "menu", "item", "key", "typed", "var", "says", "picture"
  std::string text;  // the name as the guide gives it (a picture: its file name)
};

struct GuideTable {
  std::string id;                               // its id="..." or ""
  std::string program;                          // its data-program="..." or ""
  std::vector<std::vector<std::string>> rows;   // each row's cells as text (th and td)
};

class GuideDocument {
 public:
  explicit GuideDocument(std::string html);
  static GuideDocument Load(const std::string& path);  // throws if unreadable

  const std::string& Html() const { return html_; }
  // The marks of step `id`, in order; throws if there is no such step.
  std::vector<GuideMark> Step(const std::string& id) const;
  // Every step's id, in document order.
  std::vector<std::string> StepIds() const;
  // The tables whose class holds `cls` ("messages").
  std::vector<GuideTable> Tables(const std::string& cls) const;
  // Every value of `attribute` on tag `tag`, in order: ("img", "src"), ("a", "href"), (any tag "*", "id").
  std::vector<std::string> Attributes(const std::string& tag, const std::string& attribute) const;

 private:
  std::string html_;
};

// A step's marks taken in the order the guide gives them, by the test that
// walks the step: each Next names the kind it expects, so that a step the
// guide tells otherwise (a name changed, added, dropped or moved) fails.
class StepWalk {
 public:
  StepWalk(const GuideDocument& guide, const std::string& id);
  // The next mark's text; throws std::runtime_error, naming the step, what
  // was expected and what the guide says, when it is of another kind.
  std::string Next(const std::string& kind);
  // Throws if the guide's step names more than the walk took.
  void Done() const;
  const std::string& Id() const { return id_; }

 private:
  std::string id_;
  std::vector<GuideMark> marks_;
  size_t at_ = 0;
};

}  // namespace krv::guide::testing
