// "RecalcAll(F9)" at its worst, in the real worksheet window offscreen:
// 5 data columns and 505 formula columns over the whole grid
// (-400..12000), each formula 87 characters of 43 operations over column
// references (relative rows), the grid's update included. Beside it, the
// yardstick measured in the same run: a plain loop evaluating the same
// item lists over flat float arrays. Limits: at most 1.5 times the plain
// loop, and under 2 s.
// "bench_formulas --tiny" runs a few columns over a few rows once.
#include <QApplication>
#include <QAction>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "platform/user_prompts.h"
#include "series/forms/TWkFrm.h"
#include "series/forms/series_windows.h"

using namespace krv::series;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDataColumns = 5;

// 44 one-letter references to the data columns and 43 operators: 87 characters.
std::string Formula(int column) {
  static const char ops[] = "+*-+/-*+";
  std::string f;
  for (int k = 0; k < 44; ++k) {
    if (k) f += ops[(k + column) % 8];
    f += char('A' + (k * 3 + column) % kDataColumns);
  }
  return f;
}

// The plain loop: the same items, operands read from flat float arrays,
// no range checks, no store.
double PlainLoop(const ColumnFormulas& c, const std::vector<std::vector<float>>& data, int low, int high,
                 std::vector<float>& out) {
  double temps[kFormulaItemMax];
  double sink = 0;
  auto fetch = [&](const FormulaOperand& o, int row) -> double {
    switch (o.kind) {
      case kConstant: return o.constant;
      case kTemporary: return temps[o.column];
      default: return data[size_t(o.column)][size_t((o.relative ? o.row + row : o.row) - low)];
    }
  };
  for (int i = low; i <= high; ++i) {
    double v = 0;
    for (int k = 0; k < c.ItemCount; ++k) {
      const FormulaItem& it = c.Items[size_t(k)];
      double x = fetch(it.a, i);
      switch (it.op) {
        case kNegate: v = -x; break;
        case kPower: v = std::exp(std::log(x) * fetch(it.b, i)); break;
        case kMultiply: v = x * fetch(it.b, i); break;
        case kDivide: v = x / fetch(it.b, i); break;
        case kAdd: v = x + fetch(it.b, i); break;
        case kSubtract: v = x - fetch(it.b, i); break;
        default: v = std::exp(x); break;
      }
      temps[it.result] = v;
    }
    out[size_t(i - low)] = float(v);
    sink += v;
  }
  return sink;
}

}  // namespace

int main(int argc, char** argv) {
  bool tiny = krv::bench::TinyRun(argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  krv::platform::ScriptedPrompts prompts;
  SeriesWindows w(nullptr, [] {});
  TWkFrm& f = *w.WkFrm;
  f.resize(1280, 900);
  f.show();
  QApplication::processEvents();

  int columns = tiny ? 8 : kColumnCount;
  int low = tiny ? 0 : kFirstGridIndex, high = tiny ? 50 : kLastGridIndex;
  SeriesStore& store = w.Store;
  WorksheetState& sheet = w.State;
  sheet.RowUseLow = int16_t(low);
  sheet.RowUseHigh = int16_t(high);
  std::vector<std::vector<float>> flat(kDataColumns, std::vector<float>(size_t(high - low + 1)));
  for (int c = 0; c < kDataColumns; ++c) {
    ColumnSlot& slot = sheet.ColumnSlots[size_t(c)];
    store.NewSeries(slot, false, "");
    for (int i = low; i <= high; ++i) {
      float v = float(1.0 + 0.25 * c + std::sin(i * 0.01) * 0.125);
      store.PutVal(slot, int16_t(i), v);
      flat[size_t(c)][size_t(i - low)] = v;
    }
  }
  for (int c = kDataColumns; c < columns; ++c) w.Sheet.Formula[size_t(c)] = Formula(c);

  // F9 in the window: every formula column made, computed and shown. The
  // best of a few runs (the machine is shared), each from empty columns.
  int runs = tiny ? 1 : 3;
  double recalc = 1e30;
  for (int run = 0; run < runs; ++run) {
    for (int c = kDataColumns; c < columns; ++c) store.FreeSeries(sheet.ColumnSlots[size_t(c)]);
    auto t0 = Clock::now();
    f.Item("RecalcAll1")->trigger();
    QApplication::processEvents();
    f.SG1->viewport()->repaint();
    recalc = std::min(recalc, std::chrono::duration<double>(Clock::now() - t0).count());
  }

  // The yardstick: the same item lists over flat arrays.
  ColumnFormulas compiler(sheet, w.Sheet.Formula);
  std::vector<float> out(size_t(high - low + 1));
  double plain = 1e30, sink = 0;
  int mismatches = 0;
  for (int run = 0; run < runs; ++run) {
    double sum = 0;
    for (int c = kDataColumns; c < columns; ++c) {
      compiler.FormulaColumn = c;
      compiler.CompileFormula(w.Sheet.Formula[size_t(c)]);
      auto p0 = Clock::now();
      sink += PlainLoop(compiler, flat, low, high, out);
      sum += std::chrono::duration<double>(Clock::now() - p0).count();
      ColumnSlot& slot = sheet.ColumnSlots[size_t(c)];
      if (run == 0)
        for (int i = low; i <= high; i += 97)
          if (store.GetVal(slot, int16_t(i)) != out[size_t(i - low)]) ++mismatches;
    }
    plain = std::min(plain, sum);
  }

  std::printf("Column formulas: %d data + %d formula columns over %d..%d, 87 characters, 43 operations each\n",
              kDataColumns, columns - kDataColumns, low, high);
  std::printf("  %-44s %8.3f s   plain loop over flat arrays %8.3f s   ratio %.2f (limit 1.50), limit 2 s\n",
              "RecalcAll(F9), real form offscreen", recalc, plain, plain > 0 ? recalc / plain : 0.0);
  if (mismatches) std::printf("  %d sampled values differ from the plain loop's\n", mismatches);
  if (sink == 42) std::printf(" ");
  f.hide();
  return mismatches ? 1 : 0;
}
