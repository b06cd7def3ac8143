// Tests of the installer's moves, its list and its main directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "platform/user_prompts.h"
#include "setup/install_list.h"
#include "setup/install_steps.h"
#include "testing/temp_dir.h"
#include "fake_package.h"

namespace fs = std::filesystem;
using namespace krv::setup;
using krv::platform::ScriptedPrompts;
using krv::testing::TempDir;

namespace {

// A scratch directory on another file system than the temporary
// directory, where the machine has one (a tmpfs under /dev/shm).
class OtherFileSystemDir {
 public:
  // path_ stays empty when /dev/shm is missing, when it shares a device with the temporary
  // directory, or when mkdtemp fails; the tests then leave out their cross-file-system cases.
  OtherFileSystemDir() {
    struct stat a, b;
    if (::stat("/dev/shm", &a) != 0 || ::stat(fs::temp_directory_path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev)
      return;
    char tmpl[] = "/dev/shm/krv-test-XXXXXX";
    if (::mkdtemp(tmpl)) path_ = tmpl;
  }
  ~OtherFileSystemDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A fixed-seed linear congruential sequence, so the same n always gives the same bytes. This lets
// a moved file be checked against a second call with its size.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (char& c : s) c = char((x = x * 1103515245u + 12345u) >> 16);
  return s;
}

// The stat result is not checked; only the modification time is returned.
struct timespec MTime(const std::string& path) {
  struct stat st;
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// The sizes sit around 2048 and 4096 bytes, the edges of a copy done in blocks. Each case runs
// into the same file system and, where there is one, into another.
TEST(MoveInstallFile, ArrivesWholeWithDateAndModeAndTheSourceGoes) {
  struct Case {
    const char* name;
    size_t size;
    mode_t mode;
  } cases[] = {
      {"empty", 0, 0644}, {"one block", 2048, 0644}, {"two blocks", 4096, 0644},
      {"a byte more", 4097, 0600}, {"Helmsman", 70000, 0755},
  };
  TempDir here;
  OtherFileSystemDir there;
  std::vector<std::string> targets = {here.path()};
  if (!there.path().empty()) targets.push_back(there.path());
  // An odd second, so a two-second rounding would show.
  const struct timespec when[2] = {{1589000001, 0}, {1589000001, 500000000}};
  for (const std::string& target : targets) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " into " + target);
      const std::string src = here.File(std::string("src ") + c.name);
      const std::string dst = target + "/dest " + c.name;
      here.Write(std::string("src ") + c.name, Bytes(c.size));
      ::chmod(src.c_str(), c.mode);
      ::utimensat(AT_FDCWD, src.c_str(), when, 0);
      ScriptedPrompts prompts;
      ASSERT_TRUE(MoveInstallFile(src, dst));
      EXPECT_TRUE(prompts.messages.empty());
      EXPECT_FALSE(fs::exists(src));
      std::string got;
      {
        TempDir t;
        fs::copy_file(dst, t.File("x"));
        got = t.Read("x");
      }
      EXPECT_EQ(got, Bytes(c.size));
      struct stat st;
      ::stat(dst.c_str(), &st);
      // The 07777 mask drops the file-type bits so that only the permission bits are compared.
      EXPECT_EQ(st.st_mode & 07777, c.mode);
      EXPECT_EQ(MTime(dst).tv_sec, when[1].tv_sec);
    }
    // No temporary is left beside the moved files.
    for (const std::string& e : Entries(target)) EXPECT_EQ(e.rfind("dest ", 0), 0u) << e;
  }
}

TEST(MoveInstallFile, FailureNamesBothPathsKeepsTheSourceAndWritesNothing) {
  TempDir here;
  OtherFileSystemDir there;
  here.Write("KRVSRC.TXT", "program text\r\n");
  fs::create_directory(here.File("taken"));
  here.Write("taken/inside", "x");
  struct Case {
    std::string name, source, destination;
  };
  std::vector<Case> cases = {
      {"missing source", here.File("Sequist"), here.File("PGM/Sequist")},
      {"destination directory missing", here.File("KRVSRC.TXT"), here.File("NOPGM/KRVSRC.TXT")},
      {"destination is a directory", here.File("KRVSRC.TXT"), here.File("taken")},
  };
  if (!there.path().empty())
    cases.push_back({"other file system, directory missing", here.File("KRVSRC.TXT"),
                     there.path() + "/NOPGM/KRVSRC.TXT"});
  // Root ignores directory permissions, so the read-only case is only added for other users.
  if (::geteuid() != 0) {
    fs::create_directory(here.File("ro"));
    ::chmod(here.File("ro").c_str(), 0555);
    cases.push_back({"read-only directory", here.File("KRVSRC.TXT"), here.File("ro/KRVSRC.TXT")});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPrompts prompts;
    EXPECT_FALSE(MoveInstallFile(c.source, c.destination));
    EXPECT_EQ(prompts.messages,
              std::vector<std::string>{"ERROR in " + c.source + "copy to " + c.destination});
    // After every failing case, the source, the unrelated file inside "taken" and the absence of a
    // regular file at the destination must all hold.
    EXPECT_EQ(here.Read("KRVSRC.TXT"), "program text\r\n");
    EXPECT_FALSE(fs::is_regular_file(c.destination));
    EXPECT_EQ(here.Read("taken/inside"), "x");
  }
  // On the other file system a failed move must leave no partial or temporary file behind.
  if (!there.path().empty()) {
    EXPECT_TRUE(Entries(there.path()).empty());
  }
}

// KRV_RUNTIME_UNITS is the build's directory of compiled units. The list must match it exactly,
// with KRVPROCS as the first unit.
TEST(InstallList, HoldsEveryBuiltRuntimeUnitAndEveryShippedExampleOnce) {
  std::set<std::string> built;
  for (const auto& e : fs::directory_iterator(KRV_RUNTIME_UNITS))
    if (e.path().extension() == ".o" || e.path().extension() == ".ppu")
      built.insert(e.path().filename().string());
  const auto& units = UnitFiles();
  EXPECT_EQ(std::set<std::string>(units.begin(), units.end()), built);
  ASSERT_GE(units.size(), 2u);
  EXPECT_EQ(units[0], "KRVPROCS.o");
  EXPECT_EQ(units[1], "KRVPROCS.ppu");

  // Multisets are used so that an example listed twice, or shipped but not listed, makes the
  // comparison fail.
  std::multiset<std::string> listed, shipped;
  for (const ExampleDir& d : ExampleDirs())
    for (const std::string& f : d.files)
      if (fs::path(f).extension() == ".QTL") listed.insert(f);
  for (const auto& e : fs::directory_iterator(fs::path(KRV_SOURCE_DIR) / "examples"))
    if (e.path().extension() == ".QTL") shipped.insert(e.path().filename().string());
  EXPECT_EQ(listed, shipped);
  EXPECT_EQ(ExampleDirs()[0].dir, "WKD01");
  EXPECT_EQ(ExampleDirs()[0].files, std::vector<std::string>{"TANKS.QTL"});
  EXPECT_EQ(ExampleDirs()[2].dir, "WKD03");
}

// Installed again over an earlier installation: a work file the modeller
// changed (found whatever its spelling) stays and is named, the shipped one
// stays in the main directory; an unchanged one is replaced as before.
TEST(InstallExamples, OverAnInstallationKeepsTheModellersChangedFiles) {
  FakePackage package;
  ASSERT_TRUE(InstallExamples(package.main));
  const ExampleDir& first = ExampleDirs()[0];
  const ExampleDir& prepared = ExampleDirs()[1];
  ASSERT_GE(prepared.files.size(), 3u);
  const std::string model = first.dir + "/" + first.files[0];
  package.Write(model, "my own model");
  // Renamed by hand in lower case, and edited.
  const std::string upper = prepared.dir + "/" + prepared.files[2];
  // The kept entry is expected under the lower-case name found on disk, because the destination is
  // looked up case-blind.
  std::string lower = prepared.files[2];
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  fs::rename(package.main + "/" + upper, package.main + "/" + prepared.dir + "/" + lower);
  package.Write(prepared.dir + "/" + lower, "my own values");
  package.Unpack();

  ScriptedPrompts prompts;
  std::vector<std::string> kept;
  ASSERT_TRUE(InstallExamples(package.main, &kept));
  EXPECT_TRUE(prompts.messages.empty());
  // The order follows ExampleDirs: the WKD01 file comes before the WKD02 one.
  EXPECT_EQ(kept, (std::vector<std::string>{model, prepared.dir + "/" + lower}));
  EXPECT_EQ(package.Read(model), "my own model");
  EXPECT_EQ(package.Read(prepared.dir + "/" + lower), "my own values");
  EXPECT_FALSE(fs::exists(package.main + "/" + upper));
  // The shipped versions of the kept files stay where they were unpacked;
  // every other one has moved in.
  EXPECT_EQ(package.Read(first.files[0]), "bytes of " + first.files[0]);
  EXPECT_EQ(package.Read(prepared.files[2]), "bytes of " + prepared.files[2]);
  // An unchanged shipped file has left the main directory and now sits in its work directory.
  EXPECT_FALSE(fs::exists(package.main + "/" + prepared.files[0]));
  EXPECT_EQ(package.Read(prepared.dir + "/" + prepared.files[0]), "bytes of " + prepared.files[0]);

  EXPECT_EQ(KeptFilesMessage(kept, package.main),
            "These files in the work directories differ from the shipped ones and were kept as they are:\n" +
                model + "\n" + prepared.dir + "/" + lower + "\nThe shipped versions are left in " +
                package.main + ".");
}

// The result is compared with the canonical form of the build's binary directory.
TEST(MainDirectory, IsTheDirectoryOfTheRunningProgramWhateverItsName) {
  // This program's name is not nine characters long.
  EXPECT_EQ(MainDirectory(), fs::canonical(KRV_BIN_DIR).string());
}
