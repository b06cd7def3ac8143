// The installer's steps: moving the package's files from the main directory into place.
#include "setup/install_steps.h"

#include <cassert>
#include <vector>

#include "platform/byte_io.h"
#include "platform/file_move.h"
#include "platform/file_resolver.h"
#include "platform/user_prompts.h"
#include "setup/install_list.h"

namespace krv::setup {

namespace pf = krv::platform;

bool MoveInstallFile(const std::string& source, const std::string& destination) {
  if (pf::MoveFileWhole(source, destination)) return true;
  pf::Prompts().ShowMessage("ERROR in " + source + "copy to " + destination);
  return false;
}

bool CreateInstallDir(const std::string& path) { return pf::MakeDirectory(path); }

// Whether the two files hold the same bytes; false when either cannot be read.
static bool SameBytes(const std::string& a, const std::string& b) {
  std::string x, y;
  return pf::ReadFileBytes(a, x) && pf::ReadFileBytes(b, y) && x == y;
}

// Moves `names` from the directory `from` into `to`. With `kept`, a file
// already in `to` (found case-blind) that differs from the one moving in
// stays, and its name goes into `kept`.
static bool MoveAll(const std::string& from, const std::string& to,
                    const std::vector<std::string>& names, std::vector<std::string>* kept) {
  CreateInstallDir(to);
  for (const std::string& name : names) {
    assert(name.find('/') == std::string::npos);  // the lists name files of the main directory
    const std::string source = pf::JoinPath(from, name);
    const std::string joined = pf::JoinPath(to, name);
    const std::string destination = kept ? pf::ResolvePath(joined) : joined;
    if (kept && pf::FileExists(source) && pf::FileExists(destination) &&
        !SameBytes(source, destination)) {
      kept->push_back(pf::BaseName(destination));
      continue;
    }
    if (!MoveInstallFile(source, destination)) return false;
  }
  return true;
}

bool InstallProgramFiles(const std::string& mainDir) {
  const std::string pgm = pf::JoinPath(mainDir, "PGM");
  return MoveAll(mainDir, pgm, ProgramFiles(), nullptr) &&
         MoveAll(mainDir, pf::JoinPath(pgm, "units"), UnitFiles(), nullptr);
}

bool InstallExamples(const std::string& mainDir, std::vector<std::string>* kept) {
  std::vector<std::string> keptHere;
  bool moved = true;
  for (const ExampleDir& d : ExampleDirs()) {
    keptHere.clear();
    moved = MoveAll(mainDir, pf::JoinPath(mainDir, d.dir), d.files, &keptHere);
    if (kept)
      for (const std::string& name : keptHere) kept->push_back(d.dir + "/" + name);
    if (!moved) break;
  }
  return moved;
}

std::string KeptFilesMessage(const std::vector<std::string>& kept, const std::string& mainDir) {
  std::string text = "These files in the work directories differ from the shipped ones and were kept as they are:";
  for (const std::string& k : kept) text += "\n" + k;
  return text + "\nThe shipped versions are left in " + mainDir + ".";
}

std::string MainDirectory() { return pf::ExecutableDir(); }

}  // namespace krv::setup
