// A PATH like the test's own but without some programs.
#include "testing/path_without.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace krv::testing {

PathWithout::PathWithout(const std::vector<std::string>& leftOut) {
  const char* path = ::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const std::string name = e.path().filename().string();
      // The first of a name on the PATH is the one a shell would run.
      if (std::find(leftOut.begin(), leftOut.end(), name) == leftOut.end() && !fs::exists(dir_.File(name)))
        fs::create_symlink(e.path(), dir_.File(name), ec);
    }
  }
}

}  // namespace krv::testing
