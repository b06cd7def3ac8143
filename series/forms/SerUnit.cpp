// The series and DSDir pickers.
#include "series/forms/SerUnit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/qt/latin1.h"
#include "series/series_store.h"

namespace krv::series {

namespace {

void AddNodes(QTreeWidgetItem* item, const TreeNode& node) {
  // Children are added in their TreeNode order, so a widget item's child index equals the node's
  // child index, which ChosenPositions relies on.
  for (const TreeNode& child : node.children) {
    auto* c = new QTreeWidgetItem(item, QStringList{platform::FromBytes(child.caption)});
    AddNodes(c, child);
  }
}

}  // namespace

// ---- The tree picker ----

TTVfrm::TTVfrm(SeriesStore& store, QWidget* parent) : QDialog(parent), store_(store) {
  setObjectName("TVfrm");
  setWindowTitle("DSF tree");
  resize(580, 626);
  TV1 = new QTreeWidget(this);
  TV1->setObjectName("TV1");
  TV1->setHeaderHidden(true);
  TV1->setIndentation(19);
  Button1 = new QPushButton("OK", this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton("Cancel", this);
  Button2->setObjectName("Button2");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(TV1, 1);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TTVfrm::ShowTree() {
  // The widget is rebuilt from store_.Tree on every showing.
  TV1->clear();
  auto* root = new QTreeWidgetItem(TV1, QStringList{platform::FromBytes(store_.Tree.caption)});
  AddNodes(root, store_.Tree);
  root->setExpanded(true);
}

std::vector<int> TTVfrm::ChosenPositions() const {
  std::vector<int> positions;
  QTreeWidgetItem* item = TV1->currentItem();
  if (!item || !item->isSelected()) return positions;
  // Collects the child index at each level from the top down, without the root. For the third
  // child of the root's second child this gives {1, 2}. An unselected item or the root itself
  // gives an empty list.
  for (; item->parent(); item = item->parent())
    positions.insert(positions.begin(), item->parent()->indexOfChild(item));
  return positions;
}

void TTVfrm::CollapseAll() { TV1->collapseAll(); }

// ---- The path dialog ----

void PathCombo::showPopup() {
  // Signals before opening, so the list can be refilled from the current text first.
  emit DropDown();
  QComboBox::showPopup();
}

TSerFrm::TSerFrm(WorksheetState& sheet, QWidget* parent)
    : QDialog(parent), sheet_(sheet), store_(sheet.Store()) {
  setObjectName("SerFrm");
  setWindowTitle("Select of series in DSF");
  setFixedSize(472, 81);
  Label1 = new QLabel("Specify series:", this);
  Label1->setObjectName("Label1");
  ComboBox1 = new PathCombo(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setEditable(true);
  // Entered text is never added to the list.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  Button1 = new QPushButton("OK", this);
  Button1->setObjectName("Button1");
  Button1->setDefault(true);
  Button2 = new QPushButton("Cancel", this);
  Button2->setObjectName("Button2");
  Button3 = new QPushButton("Tree view", this);
  Button3->setObjectName("Button3");
  auto* grid = new QGridLayout(this);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(ComboBox1, 0, 1, 1, 3);
  grid->addWidget(Button3, 1, 1);
  grid->addWidget(Button1, 1, 2);
  grid->addWidget(Button2, 1, 3);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button3, &QPushButton::clicked, this, &TSerFrm::Button3Click);
  connect(ComboBox1, &PathCombo::DropDown, this, &TSerFrm::ComboBox1DropDown);
}

void TSerFrm::FormActivate() {
  // The list is cleared and the remembered path shown as text.
  ComboBox1->clear();
  ComboBox1->setEditText(platform::FromBytes(State.rememberedPath));
}

bool TSerFrm::Run() {
  Label1->setText(platform::FromBytes(State.prompt));
  FormActivate();
  return exec() == QDialog::Accepted;
}

bool TSerFrm::PickSeriesText(const std::string& lastPath, const std::string& prompt, std::string& path) {
  BeginPickText(State, lastPath, prompt);
  bool ok = Run();
  // The text is cut to kShortMax. The list is cleared whether the dialog was accepted or
  // cancelled.
  if (ok) path = platform::ToBytes(ComboBox1->currentText()).substr(0, kShortMax);
  ComboBox1->clear();
  return ok;
}

bool TSerFrm::PickSeriesOrDSDir(bool dsdirMode, const std::string& lastPath, std::string& path,
                                const std::string& prompt) {
  BeginPickOne(State, dsdirMode, lastPath, prompt);
  setWindowTitle(platform::FromBytes(State.caption));
  bool ok;
  std::string text;
  // The dialog runs again while PickerAccepts refuses the text, and it reopens showing the refused
  // text. Cancel ends the loop and leaves path unchanged.
  do {
    ok = Run();
    text = platform::ToBytes(ComboBox1->currentText()).substr(0, kShortMax);
    State.rememberedPath = text;  // shown again when asked again
  } while (ok && !PickerAccepts(State, text));
  if (ok) path = text;
  ComboBox1->clear();
  return ok;
}

void TSerFrm::ComboBox1DropDown() {
  std::string text = platform::ToBytes(ComboBox1->currentText());
  // The list is built from the text as typed. clear() also wipes the edit text, so the text is put
  // back afterwards.
  std::vector<std::string> list = PickerDropDown(sheet_, State, text);
  ComboBox1->clear();
  for (const std::string& item : list) ComboBox1->addItem(platform::FromBytes(item));
  ComboBox1->setEditText(platform::FromBytes(text));
}

void TSerFrm::Button3Click() {
  // Without a tree dialog the button does nothing.
  if (!tree_) return;
  store_.ShowDSFTree(!State.dsdirMode);
  // Without a file the tree is not shown at all: never one of a file attached before.
  if (store_.FailureFlag) return;
  tree_->ShowTree();
  if (tree_->exec() != QDialog::Accepted) return;
  // The chosen item's positions are turned into a path. An empty path leaves the combo box as it
  // was.
  std::string path = PickTreePath(store_.Tree, tree_->ChosenPositions(), State.singleMode);
  if (path.empty()) return;
  tree_->PickedPath = path;
  ComboBox1->setEditText(platform::FromBytes(path));
}

}  // namespace krv::series
