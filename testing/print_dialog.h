// Qt's print dialog answered as a person prints to a file, for the tests
// that print from a real window: the file's name typed into its field,
// then Print; what was printed read back as text.
#pragma once

#include <string>

#include "testing/x_session.h"

namespace krv::testing {

// Prints to the PDF `pdf` through the print dialog `print` (open, with the
// keyboard) and waits for the file. Returns the pages' text as pdftotext
// lays it out, a form feed after each page. Throws if no PDF comes or it
// cannot be read.
std::string PrintToPdf(XSession& x, Window print, const std::string& pdf);

}  // namespace krv::testing
