// Qt's print dialog answered as a person prints to a file.
#include "testing/print_dialog.h"

#include <filesystem>
#include <stdexcept>

#include "platform/byte_io.h"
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
  std::string pages;
  if (r.status != 0 || !krv::platform::ReadFileBytes(text, pages))
    throw std::runtime_error("PrintToPdf: pdftotext failed on " + pdf + ": " + r.err);
  return pages;
}

}  // namespace krv::testing
