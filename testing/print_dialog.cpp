// Qt's print dialog answered as a person prints to a file.
#include "testing/print_dialog.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testing/spawn.h"

namespace fs = std::filesystem;

namespace krv::testing {

std::string PrintToPdf(XSession& x, Window print, const std::string& pdf) {
  x.Key(print, "alt+f ctrl+a");  // the dialog's file field, its text selected
  x.Type(print, pdf);
  x.Key(print, "alt+p");
  x.WaitUntilGone(print);
  std::error_code ec;
  if (!WaitUntil([&] { return fs::exists(pdf) && fs::file_size(pdf, ec) > 1000; }, kWindowTimeout,
                 "the printed PDF " + pdf))
    throw std::runtime_error("PrintToPdf: no PDF " + pdf);
  const std::string text = pdf + ".txt";
  auto r = detail::RunTool({"pdftotext", "-layout", pdf, text}, {}, kWindowTimeout);
  std::ifstream in(text, std::ios::binary);
  if (r.status != 0 || !in) throw std::runtime_error("PrintToPdf: pdftotext failed on " + pdf + ": " + r.err);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace krv::testing
