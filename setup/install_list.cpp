// The one list of what the package holds and where the installer puts it.
#include "setup/install_list.h"

#include <cassert>
#include <initializer_list>

#include "setup/install_config.h"

namespace krv::setup {

// Built once on first call as a function-local static. It holds ten fixed names, then each name
// that the KRV_GUIDE_PICTURE_NAMES macro expands to, in that order.
const std::vector<std::string>& ProgramFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out = {"Helmsman",   "Foreparse",   "Sequist",    "Plotvane",
                                    "Casewright", "Tessary",     "KRVSRC.TXT", "DSAMPLE.QTL",
                                    "DSAMPLE.SO", "KRVdoc.html"};
    for (const char* picture : std::initializer_list<const char*>{KRV_GUIDE_PICTURE_NAMES})
      out.push_back(picture);
    return out;
  }();
  return files;
}

const std::vector<std::string>& UnitFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    // Gives two entries per unit, .o first: units A and B become A.o, A.ppu, B.o, B.ppu.
    for (const char* unit : std::initializer_list<const char*>{KRV_RUNTIME_UNIT_NAMES}) {
      out.push_back(std::string(unit) + ".o");
      out.push_back(std::string(unit) + ".ppu");
    }
    return out;
  }();
  return files;
}

// With kPreparedExample "PLANTS" this gives "PLANTSinit.PRB", which has no dot before "init".
std::string PreparedInitialCopy() { return std::string(kPreparedExample) + "init.PRB"; }

static std::string WorkDirName(size_t n) {
  assert(n >= 1 && n <= 99);  // WKD01 .. WKD99: the examples are fewer
  // Zero-padded to two digits: 1 gives "WKD01" and 12 gives "WKD12".
  return n < 10 ? "WKD0" + std::to_string(n) : "WKD" + std::to_string(n);
}

const std::vector<ExampleDir>& ExampleDirs() {
  static const std::vector<ExampleDir> dirs = [] {
    const std::string p = kPreparedExample;
    std::vector<ExampleDir> out = {
        {WorkDirName(1), {std::string(kFirstExample) + ".QTL"}},
        {WorkDirName(2),
         {p + ".QTL", p + ".PSY", p + ".VNM", p + ".GTY", p + ".PRB", PreparedInitialCopy(),
          p + ".TTR"}}};
    // The two examples placed above are skipped so that neither gets a second directory. Each
    // other example gets the next number, out.size() + 1, so the first of them is WKD03, in the
    // order the macro lists them.
    for (const std::string name : std::initializer_list<const char*>{KRV_EXAMPLE_NAMES})
      if (name != kFirstExample && name != kPreparedExample)
        out.push_back({WorkDirName(out.size() + 1), {name + ".QTL"}});
    return out;
  }();
  return dirs;
}

const std::vector<std::string>& MainDirFiles() {
  static const std::vector<std::string> files = {"setup", "options.txt", "README.txt",
                                                 "KRV1.png"};
  return files;
}

}  // namespace krv::setup
