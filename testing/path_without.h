// A PATH like the test's own but without some programs, for a program that
// must meet a machine where they are missing (Helmsman without a terminal
// program): a directory of links to every other program on the PATH.
#pragma once

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace krv::testing {

class PathWithout {
 public:
  // Every program on this process's PATH but `left out` (by file name).
  explicit PathWithout(const std::vector<std::string>& leftOut);
  // The value for PATH: one directory.
  const std::string& path() const { return dir_.path(); }
  // A program of the test's own on this PATH (made executable by the test).
  std::string File(const std::string& name) const { return dir_.File(name); }
  void Write(const std::string& name, const std::string& bytes) const { dir_.Write(name, bytes); }

 private:
  TempDir dir_;
};

}  // namespace krv::testing
