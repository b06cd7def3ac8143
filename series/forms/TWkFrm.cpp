// The worksheet window.
#include "series/forms/TWkFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <map>
#include <tuple>

#include "platform/qt/form_parts.h"
#include "platform/qt/latin1.h"
#include "platform/user_prompts.h"
#include "series/forms/DecU.h"
#include "series/forms/ForU.h"
#include "series/forms/NameU.h"
#include "series/forms/REntU.h"
#include "series/forms/SerUnit.h"
#include "series/forms/SimpU.h"
#include "series/forms/TLogFrm.h"
#include "series/forms/UseU.h"
#include "series/worksheet_io.h"

namespace krv::series {

using platform::FromBytes;
using platform::MakeLabel;
using platform::ToBytes;

// ---- The grid's models ----

WorksheetGridModel::WorksheetGridModel(Worksheet& ws, bool xValues, QObject* parent)
    : QAbstractTableModel(parent), ws_(ws), xValues_(xValues) {}

// Model row r shows worksheet grid row r + 1, because grid row 0 holds the column titles that
// headerData returns. That makes the model one row shorter than kGridRowCount. A valid parent gets
// 0 rows, so the model stays a flat table.
int WorksheetGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kGridRowCount - 1;
}

int WorksheetGridModel::columnCount(const QModelIndex& parent) const {
  // The X model is the single fixed column to the left of the cells, so it reports one column
  // whatever kColumnCount is.
  return parent.isValid() ? 0 : xValues_ ? 1 : kColumnCount;
}

// Only display and edit requests get text; every other role gets an empty QVariant, and only
// answered requests add to cellsAsked. The worksheet is asked for grid row index.row() + 1, which
// matches the one-row offset in rowCount.
QVariant WorksheetGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  ++cellsAsked;
  std::string text = ws_.GridText(GridColumn(index.column()), index.row() + 1);
  // The editor starts from the text without its alignment blanks.
  if (role == Qt::EditRole) text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
  return FromBytes(text);
}

// Horizontal titles come from grid row 0 of the mapped column. Vertical titles come from grid
// column 0 of row section + 1, so both headers use the worksheet's own numbering.
QVariant WorksheetGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return FromBytes(ws_.GridText(GridColumn(section), 0));
  return FromBytes(ws_.GridText(0, section + 1));
}

Qt::ItemFlags WorksheetGridModel::flags(const QModelIndex& index) const {
  // Cells are editable only in the cell model, and only while no single or range column prompt is
  // active. While the user is picking columns for a command, a key press selects instead of
  // opening an editor.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!xValues_ && index.isValid() && !ws_.SingleSelectActive && !ws_.RangeSelectActive)
    f |= Qt::ItemIsEditable;
  return f;
}

bool WorksheetGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The text goes to the worksheet index of the row, found by IndexOfRow, not to the model row
  // itself. No dataChanged is emitted here; the notifying methods below do that.
  if (xValues_ || role != Qt::EditRole || !index.isValid()) return false;
  ws_.SetCellText(index.column(), ws_.IndexOfRow(index.row() + 1), ToBytes(value.toString()));
  return true;
}

void WorksheetGridModel::ColumnChanged(int column) {
  // In the X model every column folds onto its one column 0. The whole column and its title are
  // refreshed.
  int c = xValues_ ? 0 : column;
  emit dataChanged(index(0, c), index(rowCount() - 1, c));
  emit headerDataChanged(Qt::Horizontal, c, c);
}

void WorksheetGridModel::CellChanged(int column, int wsIndex) {
  // RowOf turns a worksheet index back into a grid row, and subtracting 1 gives the model row. For
  // example, an index on grid row 7 refreshes model row 6.
  QModelIndex i = index(ws_.RowOf(wsIndex) - 1, xValues_ ? 0 : column);
  emit dataChanged(i, i);
}

void WorksheetGridModel::AllChanged() {
  // Refreshes every cell and every title in one signal. TWkFrm uses it on the X model when a
  // column number below zero is reported.
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// ---- The grid view ----

bool WorksheetGridView::CommitEditor() {
  // indexWidget returns the editor open on the current cell, if there is one. commitData pushes
  // its text through the delegate into setData. The result is false when no editor is open.
  QWidget* editor = indexWidget(currentIndex());
  if (!editor) return false;
  commitData(editor);
  return true;
}

void WorksheetGridView::DropEditor() {
  // Closes with NoHint, so nothing is committed or reverted; unsaved typing is lost unless
  // CommitEditor ran first. The base class's closeEditor is called directly, so this override's
  // Escape signal plays no part.
  if (QWidget* editor = indexWidget(currentIndex())) QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QModelIndex WorksheetGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // Keyboard moves to another valid cell ask canMove first. A refusal returns the current index,
  // so the cursor stays put. With no canMove set, every move is allowed.
  QModelIndex to = QTableView::moveCursor(action, modifiers);
  if (to.isValid() && to != currentIndex() && canMove && !canMove(to)) return currentIndex();
  return to;
}

void WorksheetGridView::mousePressEvent(QMouseEvent* event) {
  // The mouse version of the same check. Accepting the event without calling the base class keeps
  // the current cell and the selection as they were.
  QModelIndex to = indexAt(event->position().toPoint());
  if (to.isValid() && to != currentIndex() && canMove && !canMove(to)) {
    event->accept();
    return;
  }
  QTableView::mousePressEvent(event);
}

void WorksheetGridView::keyPressEvent(QKeyEvent* event) {
  // Escape outside an editor becomes EscapePressed. Inside an editor it goes to the base class,
  // which closes the editor with RevertModelCache, and closeEditor below then emits the same
  // signal. So Escape reaches the worksheet in both cases.
  if (event->key() == Qt::Key_Escape && state() != EditingState) {
    emit EscapePressed();
    return;
  }
  QTableView::keyPressEvent(event);
}

void WorksheetGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, hint);
  if (hint == QAbstractItemDelegate::RevertModelCache) emit EscapePressed();
}

// ---- Painting ----

CellLook FitCellText(const QString& text, const QFont& font, int width) {
  // Text that fits keeps its font and left alignment. Text that does not fit is trimmed and
  // right-aligned. The font then shrinks by 0.5 pt until the text fits or the size drops to 5 pt
  // or below, so very long text can still overflow. For example, 10 pt becomes 9.5, then 9.0, and
  // so on.
  if (QFontMetrics(font).horizontalAdvance(text) <= width) return {text, font, Qt::AlignLeft};
  CellLook look{text.trimmed(), font, Qt::AlignRight};
  while (QFontMetrics(look.font).horizontalAdvance(look.text) > width && look.font.pointSizeF() > 5)
    look.font.setPointSizeF(look.font.pointSizeF() - 0.5);
  return look;
}

// Draws a cell's text as FitCellText lays it out, without the style's
// per-cell layout work: a page of cells is painted at every scroll step, so
// the size found for a text that does not fit is kept for the next text of
// that length (the grid's font is fixed-pitch).
class CellPainter : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Draws the selection background itself and stops early for empty text, so empty cells cost
  // nothing more.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, option.palette.highlight());
    QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) return;
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.color(QPalette::HighlightedText)
                                                          : option.palette.color(QPalette::Text));
    // Leaves 2 px free on each side of the cell, and every width test below uses this narrower
    // rectangle.
    const QRect room = option.rect.adjusted(2, 0, -2, 0);
    // Text that fits is drawn untrimmed and left-aligned in the painter's own font, without
    // touching the cache.
    if (painter->fontMetrics().horizontalAdvance(text) <= room.width()) {
      painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
      return;
    }
    const QString value = text.trimmed();
    // A change of the painter's font makes every kept size wrong, so the cache is emptied and
    // rebuilt with the new font.
    if (painter->font() != font_) {
      font_ = painter->font();
      fitted_.clear();
    }
    // The key is the room's width and the trimmed text's length. For a 75 px room, "12345.678901"
    // and "98765.432109" both use key {75, 12}, so the second text reuses the size found for the
    // first. This only holds because the font is fixed-pitch.
    const std::pair<int, int> key{room.width(), int(value.size())};
    auto kept = fitted_.find(key);
    if (kept == fitted_.end()) kept = fitted_.emplace(key, FitCellText(text, font_, room.width())).first;
    const CellLook& look = kept->second;
    // save and restore are only needed when FitCellText picked a smaller font than the painter's.
    const bool smaller = look.font != painter->font();
    if (smaller) {
      painter->save();
      painter->setFont(look.font);
    }
    painter->drawText(room, look.align | Qt::AlignVCenter | Qt::TextSingleLine, value);
    if (smaller) painter->restore();
  }

 private:
  // Both are mutable because paint is const. The cache grows with each new width and length pair
  // and is emptied only when the font changes.
  mutable QFont font_;
  mutable std::map<std::pair<int, int>, CellLook> fitted_;  // by cell width and text length
};

// ---- The window ----

namespace {

QFont FixedFont() {
  // Both views and the header list use this font. CellPainter's cache depends on it being
  // fixed-pitch.
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);  // a fixed pitch where Courier New is missing
  return font;
}

}  // namespace

// The worksheet must outlive the window; the destructor hands the worksheet a null window. The
// worksheet is connected only after all widgets, models and menus exist.
TWkFrm::TWkFrm(Worksheet& ws, QWidget* parent) : QMainWindow(parent), ws_(ws) {
  setObjectName("WkFrm");
  setWindowTitle("Worksheet");
  setWindowFlag(Qt::Window);
  auto* central = new QWidget(this);
  setCentralWidget(central);

  ListBox1 = new QListWidget(central);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setFont(FixedFont());
  // One text line per header line plus 8 px, so every line shows without scrolling.
  ListBox1->setFixedHeight(ListBox1->fontMetrics().height() * kHeaderLines + 8);
  ListBox1->setMinimumWidth(520);
  // HeadersChanged calls item(k)->setText for each header line without checking, so every item
  // must already exist here.
  for (int k = 0; k < kHeaderLines; ++k) ListBox1->addItem(QString());

  NameSelRG = new QGroupBox(central);
  NameSelRG->setObjectName("NameSelRG");
  ViewNames = new QRadioButton("View Names", NameSelRG);
  ViewNames->setObjectName("ViewNames");
  ViewFormulas = new QRadioButton("View Formulas", NameSelRG);
  ViewFormulas->setObjectName("ViewFormulas");
  ViewNames->setChecked(true);
  auto* rg = new QVBoxLayout(NameSelRG);
  rg->addWidget(ViewNames);
  rg->addWidget(ViewFormulas);
  YofXCheckB = new QCheckBox("y(x)", central);
  YofXCheckB->setObjectName("YofXCheckB");
  XautCheckB = new QCheckBox("xauto", central);
  XautCheckB->setObjectName("XautCheckB");
  // xauto stays disabled until y(x) is checked; the y(x) handler below switches it.
  XautCheckB->setEnabled(false);
  XnameLbl = MakeLabel(central, "XnameLbl");
  Label4 = MakeLabel(central, "Label4");
  DSDirLbl = MakeLabel(central, "DSDirLbl");
  Label1 = MakeLabel(central, "Label1", "Row use limits");
  RowUseLbl = MakeLabel(central, "RowUseLbl");

  CSelGroup = new QGroupBox("Select Column(s)", central);
  CSelGroup->setObjectName("CSelGroup");
  Edit1 = new QLineEdit(CSelGroup);
  Edit1->setObjectName("Edit1");
  Label2 = MakeLabel(CSelGroup, "Label2", "to");
  Edit2 = new QLineEdit(CSelGroup);
  Edit2->setObjectName("Edit2");
  for (QLineEdit* e : {Edit1, Edit2}) e->setMaximumWidth(50);
  CSelOK = new QPushButton("OK", CSelGroup);
  CSelOK->setObjectName("CSelOK");
  CSelCan = new QPushButton("Cancel", CSelGroup);
  CSelCan->setObjectName("CSelCan");
  auto* sel = new QHBoxLayout(CSelGroup);
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Label2, Edit2, CSelOK, CSelCan}) sel->addWidget(w);
  // PromptChanged shows and fills this group when the worksheet opens a column prompt.
  CSelGroup->hide();

  // Two models share the one worksheet: CellModel feeds the editable grid, and XModel feeds the
  // fixed X column beside it.
  CellModel = new WorksheetGridModel(ws_, false, this);
  XModel = new WorksheetGridModel(ws_, true, this);
  SG1 = new WorksheetGridView(central);
  SG1->setObjectName("SG1");
  SG1->setModel(CellModel);
  SG1Fixed = new QTableView(central);
  SG1Fixed->setObjectName("SG1Fixed");
  SG1Fixed->setModel(XModel);
  // Both views get the same fixed 18 px rows, 79 px columns and per-item scrolling. Then a scroll
  // bar's value is a count of rows or columns, which topLeft and ViewMoved depend on, and the rows
  // of the two views line up.
  for (QTableView* v : {static_cast<QTableView*>(SG1), SG1Fixed}) {
    v->setFont(FixedFont());
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->verticalHeader()->setDefaultSectionSize(18);
    v->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->horizontalHeader()->setDefaultSectionSize(79);
    v->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    v->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    v->setWordWrap(false);
    v->setItemDelegate(new CellPainter(v));
  }
  SG1->verticalHeader()->hide();
  SG1->setSelectionMode(QAbstractItemView::SingleSelection);
  SG1->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                       QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  // 50 px for the row numbers plus one 79 px column plus the frame on both sides, so the fixed
  // view needs no horizontal room beyond its one column.
  SG1Fixed->verticalHeader()->setFixedWidth(50);
  SG1Fixed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SG1Fixed->setFocusPolicy(Qt::NoFocus);
  SG1Fixed->setSelectionMode(QAbstractItemView::NoSelection);
  SG1Fixed->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SG1Fixed->setFixedWidth(50 + 79 + 2 * SG1Fixed->frameWidth());
  SG1Fixed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // rows line up with SG1's
  int gridHeight = 400;
  // Screen height minus 250, at least 200, then capped at 600. A 1080 px screen gives 830, capped
  // to 600; a 400 px screen gives 150, raised to 200. Without a screen the default is 400.
  if (QScreen* screen = QApplication::primaryScreen()) gridHeight = std::max(200, screen->geometry().height() - 250);
  SG1->setMinimumHeight(std::min(gridHeight, 600));

  auto* top = new QGridLayout;
  top->addWidget(ListBox1, 0, 0, 4, 1);
  top->addWidget(NameSelRG, 0, 1, 2, 1);
  top->addWidget(YofXCheckB, 0, 2);
  top->addWidget(XautCheckB, 1, 2);
  top->addWidget(XnameLbl, 2, 1, 1, 3);
  top->addWidget(Label4, 0, 3);
  top->addWidget(DSDirLbl, 1, 3);
  auto* rowUse = new QHBoxLayout;
  rowUse->addWidget(Label1);
  rowUse->addWidget(RowUseLbl);
  rowUse->addStretch();
  top->addLayout(rowUse, 3, 1, 1, 3);
  top->addWidget(CSelGroup, 4, 0, 1, 4);
  top->setColumnStretch(3, 1);
  auto* grid = new QHBoxLayout;
  grid->setSpacing(0);
  grid->addWidget(SG1Fixed);
  grid->addWidget(SG1, 1);
  auto* layout = new QVBoxLayout(central);
  layout->addLayout(top);
  layout->addLayout(grid, 1);

  BuildMenus();

  // The fixed columns scroll with the rows of the grid.
  connect(SG1->verticalScrollBar(), &QScrollBar::valueChanged, SG1Fixed->verticalScrollBar(), &QScrollBar::setValue);
  // A scroll bar only emits valueChanged when its value really changes, so the echo from the other
  // view stops after one step.
  connect(SG1Fixed->verticalScrollBar(), &QScrollBar::valueChanged, SG1->verticalScrollBar(), &QScrollBar::setValue);
  // Turns scroll bar values into the worksheet's numbering: left grid column = horizontal value +
  // 2, top row = vertical value + 1. ViewMoved applies the reverse. It is skipped while syncing_
  // is set, so scrolls the window makes for the worksheet are not reported back to it.
  auto topLeft = [this] {
    if (!syncing_) ws_.SG1TopLeftChanged(SG1->horizontalScrollBar()->value() + 2, SG1->verticalScrollBar()->value() + 1);
  };
  connect(SG1->verticalScrollBar(), &QScrollBar::valueChanged, this, topLeft);
  connect(SG1->horizontalScrollBar(), &QScrollBar::valueChanged, this, topLeft);
  // Every cursor move in the grid, by key or by mouse, is checked by GridMove.
  SG1->canMove = [this](const QModelIndex& to) { return GridMove(to); };
  connect(SG1, &WorksheetGridView::EscapePressed, this, [this] { ws_.SG1KeyPress(); });
  connect(SG1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionMoved(); });
  // This is an application-wide signal, so FocusChanged filters for this window. The destructor
  // disconnects it first.
  connect(qApp, &QApplication::focusChanged, this, &TWkFrm::FocusChanged);
  connect(ListBox1, &QListWidget::itemClicked, this, &TWkFrm::ListBox1Click);
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TWkFrm::ListBox1DblClick);
  // The two buttons are exclusive, so ViewNames toggles on every switch in either direction. One
  // connection covers both buttons.
  connect(ViewNames, &QRadioButton::toggled, this, [this] { ws_.NameSelClick(ViewFormulas->isChecked()); });
  connect(YofXCheckB, &QCheckBox::clicked, this, [this](bool on) {
    FlushEditor();
    ws_.YofXClick(on);
    XautCheckB->setEnabled(on);
    // setChecked does not emit clicked, so unchecking xauto here does not call XautClick.
    if (!on) XautCheckB->setChecked(false);
  });
  connect(XautCheckB, &QCheckBox::clicked, this, [this](bool on) {
    FlushEditor();
    ws_.XautClick(on);
  });
  // textEdited fires only on user typing, not on setText, so PromptChanged writing these edits
  // does not feed back here.
  connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& t) { ws_.Edit1 = ToBytes(t); });
  connect(Edit2, &QLineEdit::textEdited, this, [this](const QString& t) { ws_.Edit2 = ToBytes(t); });
  connect(CSelOK, &QPushButton::clicked, this, &TWkFrm::CSelOKClick);
  connect(CSelCan, &QPushButton::clicked, this, &TWkFrm::CSelCanClick);

  ws_.SetWindow(this);
  FormCreate();
}

TWkFrm::~TWkFrm() {
  // QWidget's destructor hides the window, which moves the focus and
  // would call FocusChanged on what is no longer a worksheet window.
  disconnect(qApp, &QApplication::focusChanged, this, &TWkFrm::FocusChanged);
  // After this the worksheet no longer holds a pointer to this window.
  ws_.SetWindow(nullptr);
}

QAction* TWkFrm::AddItem(QMenu* menu, const char* caption, const char* name, void (TWkFrm::*slot)()) {
  // A null menu puts the action straight on the menu bar. The name set below is what Item looks
  // up, and a null slot leaves the action to be connected by the caller.
  QAction* a = menu ? menu->addAction(QString::fromLatin1(caption)) : menuBar()->addAction(QString::fromLatin1(caption));
  a->setObjectName(name);
  if (slot) connect(a, &QAction::triggered, this, slot);
  return a;
}

// Searches all descendants, including the actions inside menus, and returns null when no action
// has that name.
QAction* TWkFrm::Item(const char* name) const { return findChild<QAction*>(name); }

void TWkFrm::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu("&File");
  file->menuAction()->setObjectName("File1");
  for (auto [caption, name] : {std::pair{"&Attach DSF", "AttachDSF1"}, {"&FileCreate(DSF)", "FileCreateDSF1"},
                               {"Detach DSF", "DetachDSF1"}}) {
    QAction* a = AddItem(file, caption, name);
    // These three actions exist and keep their names, but never show in the menu.
    a->setVisible(false);  // the least-squares dialog attaches the file
  }
  QMenu* read = file->addMenu("&Read a data file");
  AddItem(read, "&TXT table file ", "ReadTXT1", &TWkFrm::ReadTxtClick);
  AddItem(read, "&WKS spreadsheet format", "ReadWKS1", &TWkFrm::ReadWksClick);
  QMenu* write = file->addMenu("&Write a data file");
  AddItem(write, "TXT table file with &Headers", "WriteTXTHeaders1", &TWkFrm::WriteTxtHeadersClick);
  AddItem(write, "&TXT table file with no headers", "WriteTXTNoHeaders1", &TWkFrm::WriteTxtNoHeadersClick);
  AddItem(write, "&WKS spreasheet format", "WriteWKS1", &TWkFrm::WriteWksClick);

  QMenu* cols = bar->addMenu("&Columns");
  AddItem(cols, "&Name", "Name1", &TWkFrm::NameClick);
  AddItem(cols, "&Save", "Save1", &TWkFrm::SaveClick);
  QMenu* diff = cols->addMenu("New &Difference series");
  // Each menu command first commits and closes any open cell editor, so typed text is in the
  // worksheet before the command starts. The operation code is captured per action.
  auto command = [this](uint8_t code) {
    return [this, code] {
      FlushEditor();
      ws_.StartColumnCommand(code);
    };
  };
  // Like command, but it also passes the operator character that goes with the code.
  auto arith = [this](uint8_t code, char op) {
    return [this, code, op] {
      FlushEditor();
      ws_.StartArithmetic(code, op);
    };
  };
  // Connects an action to any callable; all three factories above go through it.
  auto on = [this](QAction* a, std::function<void()> f) { connect(a, &QAction::triggered, this, std::move(f)); };
  on(AddItem(diff, "&Index series", "IndexSeries1"), command(kOpIndexSeries));
  on(AddItem(diff, "&Specified Difference Between Rows", "SpecifiedDifference1"), command(kOpDiffStep));
  on(AddItem(diff, "&Beg/End Values of Series Specified ", "BegEndValues1"), command(kOpDiffEnd));
  QMenu* arithMenu = cols->addMenu("&Arith ops");
  QMenu* ss = arithMenu->addMenu("&Series-series");
  for (auto [c, n, op] : {std::tuple{"&Add", "SSAdd1", '+'}, {"&Subtract", "SSSubtract1", '-'},
                          {"&Multiply", "SSMultiply1", '*'}, {"&Divide", "SSDivide1", '/'}})
    on(AddItem(ss, c, n), arith(kOpBinarySource1, op));
  QMenu* cs = arithMenu->addMenu("&Constant-series");
  // The init-capture copies op because a C++17 lambda cannot capture a structured binding
  // directly. Constant ops pass only the operator, with no code.
  for (auto [c, n, op] : {std::tuple{"&Add", "CSAdd1", '+'}, {"&Multiply", "CSMultiply1", '*'},
                          {"&Divide", "CSDivide1", '/'}, {"&Shift index", "CSShift1", 'S'},
                          {"Raise to power", "CSPower1", 'X'}})
    on(AddItem(cs, c, n), [this, op = op] {
      FlushEditor();
      ws_.StartConstantOp(op);
    });
  QMenu* un = arithMenu->addMenu("&Unary ops");
  for (auto [c, n, op] : {std::tuple{"&Negate", "UNegate1", 'N'}, {"&Inverse", "UInverse1", 'I'},
                          {"&Ln", "ULn1", 'L'}, {"&Exp", "UExp1", 'E'}, {"&Cumulate", "UCumulate1", 'C'}})
    on(AddItem(un, c, n), arith(kOpUnarySource, op));
  on(AddItem(arithMenu, "&Fill with constant value", "Fill1"), command(kOpFill));
  // This "Range ops" sits under Arith ops and is separate from the Columns menu's own "Range ops"
  // built below.
  on(AddItem(arithMenu->addMenu("&Range ops"), "&Sum over range", "SumOverRange1"), command(kOpSumRange));
  QMenu* range = cols->addMenu("&Range ops");
  QMenu* rc = range->addMenu("&Range op Column");
  for (auto [c, n, op] : {std::tuple{"&Add", "RAdd1", '+'}, {"&Subtract", "RSubtract1", '-'},
                          {"&Multiply", "RMultiply1", '*'}, {"&divide", "RDivide1", '/'}})
    on(AddItem(rc, c, n), arith(kOpRangeOp, op));
  QMenu* ru = range->addMenu("&Unary range ops");
  for (auto [c, n, op] : {std::tuple{"&Negate", "RUNegate1", 'N'}, {"&Inverse", "RUInverse1", 'I'},
                          {"&Ln", "RULn1", 'L'}, {"&Exp", "RUExp1", 'E'}})
    on(AddItem(ru, c, n), arith(kOpUnaryRange, op));
  on(AddItem(cols, "&Formula Edit", "FormulaEdit1"), command(kOpFormulaEdit));
  on(AddItem(cols, "Do Col &Recalc", "DoColRecalc1"), command(kOpRecalcColumn));
  on(AddItem(cols, "&Copy", "Copy1"), command(kOpCopy));
  on(AddItem(cols, "&Move", "Move1"), command(kOpMove));
  on(AddItem(cols, "&Erase", "Erase1"), command(kOpEraseColumns));

  QMenu* series = bar->addMenu("&Series");
  AddItem(series, "&Series List", "SeriesList1", &TWkFrm::SeriesListClick);
  AddItem(series, "&Load series", "LoadSeries1", &TWkFrm::LoadSeriesClick);
  AddItem(series, "&Replace series", "ReplaceSeries1", &TWkFrm::ReplaceSeriesClick);
  AddItem(series, "&Erase series", "EraseSeries1", &TWkFrm::EraseSeriesClick);
  AddItem(series, "&Y funct of X", "YfunctOfX1", &TWkFrm::YfunctOfXClick);
  AddItem(series, "&Fulldetails", "Fulldetails1", &TWkFrm::FulldetailsClick);

  QMenu* dsdir = bar->addMenu("&DSDir");
  AddItem(dsdir, "Set &current DSDir", "SetCurrentDSDir1", &TWkFrm::SetCurrentDSDirClick);
  AddItem(dsdir, "&Treelst", "Treelst1", &TWkFrm::TreelstClick);
  AddItem(dsdir, "&Make DSDir", "MakeDSDir1", &TWkFrm::MakeDSDirClick);
  AddItem(dsdir, "&Delete DSDir", "DeleteDSDir1", &TWkFrm::DeleteDSDirClick);

  QMenu* settings = bar->addMenu("&WorksheetSpecs");
  AddItem(settings, "&X set", "XSet1", &TWkFrm::XSetClick);
  AddItem(settings, "&Y of X set", "YofXSet1", &TWkFrm::YofXSetClick);
  AddItem(settings, "Clear X", "ClearX1", &TWkFrm::ClearXClick);
  AddItem(settings, "&Change all decimal settings", "ChangeAllDecimalSpecs1", &TWkFrm::ChangeAllDecimalSpecsClick);
  AddItem(settings, "&Decimal display change, certain columns", "DecimalDisplay1", &TWkFrm::DecimalDisplayClick);
  AddItem(settings, "OldStyle Series select", "OldStyle1", &TWkFrm::OldStyleClick);

  AddItem(nullptr, "&Use lims", "UseLims1", &TWkFrm::UseLimsClick);
  QMenu* help = bar->addMenu("&Help");
  AddItem(help, "&Contents", "Contents1", &TWkFrm::HelpClick);
  AddItem(help, "&Topic Search", "TopicSearch1", &TWkFrm::HelpClick);
  connect(help->addAction("Tutorial Hints"), &QAction::triggered, this, [] {});  // no action
  QAction* recalc = AddItem(nullptr, "RecalcAll(F9)", "RecalcAll1", &TWkFrm::RecalcAllClick);
  // F9 and F10 work as shortcuts while the window is active, even though the actions sit directly
  // on the menu bar.
  recalc->setShortcut(Qt::Key_F9);
  AddItem(nullptr, "Zero(F10)", "Zero1", &TWkFrm::ZeroClick)->setShortcut(Qt::Key_F10);
  AddItem(nullptr, "&Top", "Top1", &TWkFrm::TopClick);
  AddItem(nullptr, "&Bottom", "Bottom1", &TWkFrm::BottomClick);
  AddItem(nullptr, "HIDE", "HIDE1", &TWkFrm::HIDEClick);
}

void TWkFrm::FormCreate() {
  // The worksheet sets itself up first. The grid cursor then goes to worksheet row CursorRow,
  // which is model row CursorRow - 1.
  ws_.FormCreate();
  SG1->setCurrentIndex(CellModel->index(ws_.CursorRow - 1, ws_.CurrentColumn()));
}

// ---- What the state tells the window ----

void TWkFrm::ColumnChanged(int column) {
  // A column below zero stands for the X column, and the whole X model is refreshed.
  if (column < 0)
    XModel->AllChanged();
  else
    CellModel->ColumnChanged(column);
}

void TWkFrm::CellChanged(int column, int index) { CellModel->CellChanged(column, index); }

void TWkFrm::HeadersChanged() {
  for (int k = 0; k < kHeaderLines; ++k) ListBox1->item(k)->setText(FromBytes(ws_.HeaderLines[size_t(k)]));
  // A negative HeaderSelected means no header line is chosen, so the list's selection is cleared.
  if (ws_.HeaderSelected >= 0)
    ListBox1->setCurrentRow(ws_.HeaderSelected);
  else
    ListBox1->clearSelection();
}

void TWkFrm::LabelsChanged() {
  XnameLbl->setText(FromBytes(ws_.XnameLbl));
  RowUseLbl->setText(FromBytes(ws_.RowUseLbl));
  Label4->setText(FromBytes(ws_.Label4));
  DSDirLbl->setText(FromBytes(ws_.DSDirLbl));
}

void TWkFrm::PromptChanged() {
  bool selecting = ws_.SingleSelectActive || ws_.RangeSelectActive;
  CSelGroup->setTitle(FromBytes(ws_.PromptCaption));
  // setText moves the edit's cursor to the end and clears its undo history. The text is only
  // replaced when it differs, so typing that already updated ws_.Edit1 is left alone.
  if (ToBytes(Edit1->text()) != ws_.Edit1) Edit1->setText(FromBytes(ws_.Edit1));
  if (ToBytes(Edit2->text()) != ws_.Edit2) Edit2->setText(FromBytes(ws_.Edit2));
  Label2->setText(FromBytes(ws_.Label2));
  Edit2->setVisible(ws_.Edit2Shown);
  Edit2->setEnabled(ws_.Edit2Shown);
  CSelGroup->setVisible(ws_.PromptVisible);
  // Starting a column prompt closes any open cell editor without committing it.
  if (selecting) SG1->DropEditor();
  SG1->setSelectionMode(ws_.RangeSelectActive ? QAbstractItemView::ContiguousSelection
                                              : QAbstractItemView::SingleSelection);
  // When no prompt is active, a range left from a prompt shrinks back to the cursor cell. syncing_
  // keeps SelectionMoved from reporting the change.
  if (!selecting && !syncing_) {
    // The range highlight collapses to the cursor cell.
    syncing_ = true;
    SG1->selectionModel()->select(SG1->currentIndex(), QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
  }
}

void TWkFrm::ViewMoved() {
  // syncing_ makes GridMove allow, and topLeft and SelectionMoved ignore, the moves made here. For
  // example, CursorRow 5 and column 3 put the cursor on model cell (4, 3), and TopRow 1 with
  // LeftGridColumn 2 scroll both bars to 0.
  if (syncing_) return;
  syncing_ = true;
  QModelIndex cur = CellModel->index(ws_.CursorRow - 1, ws_.CurrentColumn());
  if (SG1->currentIndex() != cur) {
    SG1->DropEditor();
    SG1->selectionModel()->setCurrentIndex(cur, QItemSelectionModel::ClearAndSelect);
  }
  SG1->verticalScrollBar()->setValue(ws_.TopRow - 1);
  SG1->horizontalScrollBar()->setValue(ws_.LeftGridColumn - 2);
  syncing_ = false;
}

// Returns false when no name dialog is set.
bool TWkFrm::EditSeriesName() { return dialogs_.NameFrm && dialogs_.NameFrm->EditColumn(ws_.FirstSelCol); }

bool TWkFrm::EditNumberDisplay(int& digits) { return dialogs_.DecFrm && dialogs_.DecFrm->EditNumberDisplay(digits); }

// ---- Grid events ----

bool TWkFrm::GridMove(const QModelIndex& to) {
  // Moves the window makes while syncing_ are always allowed. Other moves commit the typed text
  // first, then ask the worksheet with grid column = model column + 2 and row = model row + 1. An
  // accepted move closes the editor; a refused one keeps it open where it was.
  if (syncing_) return true;
  SG1->CommitEditor();
  syncing_ = true;
  bool ok = ws_.SG1SelectCell(to.column() + 2, to.row() + 1);
  syncing_ = false;
  if (ok) SG1->DropEditor();
  return ok;
}

void TWkFrm::SelectionMoved() {
  // Only reported during a column prompt. The leftmost and rightmost selected columns become grid
  // numbers: model columns 3 to 5 give SelectionLeft 5 and SelectionRight 7.
  if (syncing_ || (!ws_.SingleSelectActive && !ws_.RangeSelectActive)) return;
  QModelIndexList picked = SG1->selectionModel()->selectedIndexes();
  if (picked.isEmpty()) return;
  int lo = picked.front().column(), hi = lo;
  for (const QModelIndex& i : picked) lo = std::min(lo, i.column()), hi = std::max(hi, i.column());
  ws_.SelectionLeft = lo + 2;
  ws_.SelectionRight = hi + 2;
  ws_.UpdateSelectionEdits();
}

void TWkFrm::FocusChanged(QWidget* old, QWidget* now) {
  auto inGrid = [this](QWidget* w) { return w && (w == SG1 || SG1->isAncestorOf(w)); };
  // Acts only when focus leaves the grid for another widget in this same window. Focus moving to
  // another window, or to nothing, leaves the editor open.
  if (!inGrid(old) || inGrid(now) || !now || now->window() != this) return;
  SG1->CommitEditor();
  SG1->DropEditor();
  ws_.SG1Exit();
}

void TWkFrm::ListBox1Click() {
  FlushEditor();
  // currentRow is passed as it is, even when no line is current.
  int line = ListBox1->currentRow();
  ws_.HeaderClick(line);
  SG1->setFocus();
}

void TWkFrm::ListBox1DblClick() {
  FlushEditor();
  ws_.HeaderDoubleClick(ListBox1->currentRow());
  // Focus goes back to the grid only while the window is maximized.
  if (isMaximized()) SG1->setFocus();
}

// ---- The selection prompt ----

void TWkFrm::CSelOKClick() {
  // The edits are read again here, so the worksheet sees exactly what is shown even if it was set
  // without typing. Focus moves to the grid before the worksheet's handler runs.
  ws_.Edit1 = ToBytes(Edit1->text());
  ws_.Edit2 = ToBytes(Edit2->text());
  SG1->setFocus();
  ws_.CSelOKClick();
}

void TWkFrm::CSelCanClick() {
  ws_.CSelCanClick();
  SG1->setFocus();
}

// ---- Menu commands ----

void TWkFrm::FlushEditor() {
  // Commit first, then close, so the text goes into the worksheet and the editor is gone before
  // any command runs.
  SG1->CommitEditor();
  SG1->DropEditor();
}

void TWkFrm::Commit() {
  FlushEditor();
  // The flag is cleared before the current cell is committed, so a later check of FailureFlag sees
  // only what happens from here on.
  ws_.Store().FailureFlag = false;
  ws_.CommitCurrentCell();
}

void TWkFrm::ShowLog() {
  if (dialogs_.LogFrm) dialogs_.LogFrm->show();
}

// The picker's starting text: the current DSDir path with "&" appended.
std::string TWkFrm::CurrentDSDirAll() const { return ws_.Store().CurrentDSDirPath + "&"; }

namespace {

// The file dialog of a read (the file must exist) or a write.
std::optional<std::string> AskFile(bool save, const char* filter, bool mustExist = false) {
  platform::FileDialogSpec desc;
  desc.filter = filter;
  // The three characters after the last '.' in the filter. "TXT table|*.TXT" gives "TXT";
  // "Spreadsheet files|*.WKS;*.WK1" gives "WK1".
  desc.defaultExt = std::string(filter).substr(std::string(filter).rfind('.') + 1, 3);
  desc.mustExist = mustExist;
  desc.askOverwrite = save;
  return save ? platform::Prompts().SaveFileName(desc) : platform::Prompts().OpenFileName(desc);
}

}  // namespace

void TWkFrm::ReadTxtClick() {
  FlushEditor();
  std::optional<std::string> file = AskFile(false, "TXT table|*.TXT", true);
  if (!file) return;
  // The file name is kept for the command, which starts only after the user picks the leftmost
  // column in the prompt under kOpReadText.
  ws_.TxtFileName = *file;
  ws_.BeginColumnSelect("Leftmost column for TXT block read:", kOpReadText);
}

void TWkFrm::ReadWksClick() {
  FlushEditor();
  std::optional<std::string> file = AskFile(false, "Spreadsheet files|*.WKS;*.WK1");
  // Cancelling either the file dialog or the confirmation leaves the worksheet as it was.
  if (!file || !platform::Prompts().Confirm("This erases the entire worksheet; continue?")) return;
  ReadWKSFile(ws_.State(), *file);
  ws_.RefreshColumnHeaders();
}

// Both TXT writes share this path and differ only in the code passed to the column range prompt.
void TWkFrm::WriteTxt(uint8_t code) {
  FlushEditor();
  std::optional<std::string> file = AskFile(true, "Text table|*.TXT");
  if (!file) return;
  ws_.TxtFileName = *file;
  ws_.BeginColumnRangeSelect("Range of columns to save:", code);
}

void TWkFrm::WriteTxtHeadersClick() { WriteTxt(kOpWriteTextHeaders); }

void TWkFrm::WriteTxtNoHeadersClick() { WriteTxt(kOpWriteTextPlain); }

void TWkFrm::WriteWksClick() {
  FlushEditor();
  std::optional<std::string> file = AskFile(true, "WKS file|*.WKS");
  if (file) WriteWKSFile(ws_.State(), *file);
}

void TWkFrm::NameClick() {
  FlushEditor();
  ws_.BeginColumnSelect("Column to name:", kOpName);
}

void TWkFrm::SaveClick() {
  FlushEditor();
  ws_.BeginColumnRangeSelect("Range of columns to save:", kOpSaveRange);
}

void TWkFrm::SeriesListClick() {
  Commit();
  std::string path;
  dialogs_.SerFrm->PickSeriesText(CurrentDSDirAll(), "List DSDir", path);
  ws_.State().Log.Clear();
  ws_.Store().ListDSFNames(ws_.State(), path);  // Cancel lists the empty path: the whole file
  ShowLog();
}

void TWkFrm::LoadSeriesClick() {
  FlushEditor();
  // Clears the store's flag like Commit does, but does not commit the current cell.
  ws_.Store().FailureFlag = false;
  if (dialogs_.SerFrm->PickSeriesText(CurrentDSDirAll(), "Series to load", ws_.SeriesPath))
    ws_.BeginColumnSelect("Column at which to start loading:", kOpLoadSeries);
}

void TWkFrm::ReplaceSeriesClick() {
  Commit();
  if (!dialogs_.SerFrm->PickSeriesText(CurrentDSDirAll(), "Series to REPLACE in DSF", ws_.SeriesPath)) return;
  ws_.Store().ReplaceSeriesInDSF(ws_.SeriesPath);
  ws_.RefreshColumnHeaders();
}

void TWkFrm::EraseSeriesClick() {
  Commit();
  if (dialogs_.SerFrm->PickSeriesText(CurrentDSDirAll(), "Series to ERASE in DSF", ws_.SeriesPath))
    ws_.Store().EraseSeries(ws_.SeriesPath);
}

void TWkFrm::YfunctOfXClick() {
  Commit();
  std::string y, x;
  if (!dialogs_.SerFrm->PickSeriesText(CurrentDSDirAll(), "Series which are Y:", y)) return;
  // Y may be a wildcard path, while X must name exactly one series; cancelling either step changes
  // nothing.
  if (!dialogs_.SerFrm->PickSeriesOrDSDir(false, CurrentDSDirAll(), x, "Select the X series:")) return;
  ws_.Store().SetXSeries(x, y);
}

void TWkFrm::FulldetailsClick() {
  Commit();
  std::string path;
  if (!dialogs_.SerFrm->PickSeriesText(CurrentDSDirAll(), "List Full Details", path)) return;
  ws_.State().Log.Clear();
  ws_.Store().ListSeriesDetails(ws_.State(), path);
  ShowLog();
}

void TWkFrm::SetCurrentDSDirClick() {
  Commit();
  std::string path;
  // Starts the picker from "&" alone, not from the current DSDir.
  if (!dialogs_.SerFrm->PickSeriesOrDSDir(true, "&", path, "Set current DSDir path")) return;
  ws_.Store().SetCurrentDSDir(path);
  ws_.SetFileLabels();
}

void TWkFrm::TreelstClick() {
  Commit();
  SeriesStore& store = ws_.Store();
  ws_.State().Log.Clear();
  store.ListDSFTree(ws_.State());
  ShowLog();
  store.ShowDSFTree(true);
  // The listing goes to the log before the tree is shown.
  if (store.FailureFlag) return;  // no file: no tree to show
  dialogs_.TVfrm->ShowTree();
  dialogs_.TVfrm->exec();
  // Collapsing after the dialog closes means the next opening starts collapsed.
  dialogs_.TVfrm->CollapseAll();
}

void TWkFrm::MakeDSDirClick() {
  Commit();
  TSimplFrm* f = dialogs_.SimplFrm;
  f->setWindowTitle("Make DSDir");
  f->Label1->setText("PATHID=");
  // The dialog is shared, so its title, label and text are set again each time.
  f->Edit1->clear();
  if (f->exec() == QDialog::Accepted) ws_.Store().MakeDSDir(ToBytes(f->Edit1->text()));
}

void TWkFrm::DeleteDSDirClick() {
  Commit();
  std::string path;
  if (!dialogs_.SerFrm->PickSeriesOrDSDir(true, CurrentDSDirAll(), path, "DSDir to be deleted:")) return;
  ws_.Store().DeleteDSDir(path);
  // After deleting, the current DSDir is reset to "." and the labels are refreshed to match.
  ws_.Store().SetCurrentDSDir(".");
  ws_.SetFileLabels();
}

void TWkFrm::XSetClick() {
  FlushEditor();
  ws_.BeginColumnSelect("Select a Current X Column", kOpXSet);
}

void TWkFrm::YofXSetClick() {
  FlushEditor();
  ws_.BeginColumnRangeSelect("", kOpYofXSet);
}

void TWkFrm::ClearXClick() {
  FlushEditor();
  ws_.ClearXClick();
}

void TWkFrm::ChangeAllDecimalSpecsClick() {
  FlushEditor();
  ws_.ChangeAllDecimalSpecsClick();
}

void TWkFrm::DecimalDisplayClick() {
  FlushEditor();
  ws_.BeginColumnRangeSelect("Specify range of columns", kOpDecimals);
}

void TWkFrm::OldStyleClick() {
  QAction* a = Item("OldStyle1");
  // Only switches the caption between the two texts.
  a->setText(a->text() == "OldStyle Series select" ? "Tree Series select" : "OldStyle Series select");
}

void TWkFrm::UseLimsClick() {
  Commit();
  // The row use label is refreshed only when the limits dialog reports an edit.
  if (dialogs_.UseDlg->EditLimits()) ws_.ShowRowUseLimits();
}

void TWkFrm::HelpClick() {
  if (help_) help_();
}

void TWkFrm::ZeroClick() {
  FlushEditor();
  ws_.ZeroClick();
}

void TWkFrm::TopClick() {
  FlushEditor();
  ws_.TopClick();
}

void TWkFrm::BottomClick() {
  FlushEditor();
  ws_.BottomClick();
}

void TWkFrm::HIDEClick() { hide(); }

void TWkFrm::RecalcAllClick() {
  FlushEditor();
  ws_.RecalcAllClick();
}

// Passes straight to the real-entry dialog; its result decides the returned value.
bool TWkFrm::EditValue(double& value, const std::string& prompt) { return dialogs_.RealEntry->EditValue(value, prompt); }

bool TWkFrm::EditFormula(const std::string& label, std::string& text, bool& computeNow) {
  TForFrm* f = dialogs_.ForFrm;
  f->Label1->setText(FromBytes(label));
  f->Edit1->setText(FromBytes(text));
  // On Cancel the text is left as it was, but computeNow is still set from the check box.
  bool ok = f->exec() == QDialog::Accepted;
  if (ok) text = ToBytes(f->Edit1->text());
  computeNow = f->CheckBox1->isChecked();
  return ok;
}

void TWkFrm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The series list comes first in the window, so without this the typing
  // meant for the cells went there. A window brought back by the system
  // (from an icon) keeps the focus it had.
  if (!event->spontaneous()) SG1->setFocus();
}

void TWkFrm::closeEvent(QCloseEvent* event) {
  // Commits typing first, so FormCloseQuery judges the worksheet with it. An ignored event keeps
  // the window open.
  FlushEditor();
  if (!ws_.FormCloseQuery()) {
    event->ignore();
    return;
  }
  ws_.FormClose();
  event->accept();  // hidden, not destroyed: opened again later
}

}  // namespace krv::series
