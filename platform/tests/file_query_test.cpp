// Tests of the questions about files: kinds, stamps and directory listings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/file_query.h"
#include "platform/file_stamp.h"
#include "testing/temp_dir.h"

using namespace krv::platform;
using krv::testing::TempDir;

namespace {

// A program, a plain file, a directory and a link to the program.
struct Kinds {
  TempDir dir;
  Kinds() {
    dir.Write("prog", "#!/bin/sh\n");
    ::chmod(dir.File("prog").c_str(), 0755);
    dir.Write("plain", "text");
    std::filesystem::create_directory(dir.File("sub"));
    ::chmod(dir.File("sub").c_str(), 0755);
    std::filesystem::create_symlink(dir.File("prog"), dir.File("link"));
  }
};

TEST(FileQuery, OnlyRegularFilesThatMayRunAreExecutable) {
  Kinds k;
  EXPECT_TRUE(IsExecutableFile(k.dir.File("prog")));
  EXPECT_TRUE(IsExecutableFile(k.dir.File("link")));  // a link to a program runs it
  EXPECT_FALSE(IsExecutableFile(k.dir.File("plain")));
  EXPECT_FALSE(IsExecutableFile(k.dir.File("sub")));  // searchable, but no program
  EXPECT_FALSE(IsExecutableFile(k.dir.File("absent")));
  EXPECT_FALSE(IsExecutableFile(""));
}

TEST(FileQuery, ReadableDateIsTheFilesStampAndNothingForDirectoriesOrAbsentNames) {
  Kinds k;
  ASSERT_TRUE(SetPackedFileDate(k.dir.File("plain"), PackLocalTime(1700000000)));
  EXPECT_EQ(ReadableFileDate(k.dir.File("plain")), PackLocalTime(1700000000));
  EXPECT_EQ(ReadableFileDate(k.dir.File("PLAIN")), PackLocalTime(1700000000));  // case-blind
  EXPECT_EQ(ReadableFileDate(k.dir.File("sub")), std::nullopt);
  EXPECT_EQ(ReadableFileDate(k.dir.File("absent")), std::nullopt);
}

TEST(FileQuery, RegularFilesInListsSortedFilesWithoutDirectories) {
  Kinds k;
  EXPECT_EQ(RegularFilesIn(k.dir.path()), (std::vector<std::string>{"link", "plain", "prog"}));
  EXPECT_TRUE(RegularFilesIn(k.dir.File("absent")).empty());
}

// Where a write lands: through links to the file they end at, which may
// not be there yet; what may not be replaced says why.
TEST(FileQuery, AWriteLandsWhereTheLinksEndAndSaysWhyItMayNot) {
  TempDir d;
  std::filesystem::create_directory(d.File("real"));
  d.Write("real/P.PRB", "x");
  ::chmod(d.File("real/P.PRB").c_str(), 0640);
  d.Write("real/LOCKED.PRB", "x");
  ::chmod(d.File("real/LOCKED.PRB").c_str(), 0444);
  std::filesystem::create_symlink("real/P.PRB", d.File("P.PRB"));
  std::filesystem::create_symlink("P.PRB", d.File("HOP.PRB"));
  std::filesystem::create_symlink(d.File("real/LOCKED.PRB"), d.File("LOCKED.PRB"));
  std::filesystem::create_symlink("real/LATER.PRB", d.File("LATER.PRB"));
  struct Case {
    const char* name;
    const char* target;
    bool exists;
    unsigned mode;
    const char* refusal;
  } cases[] = {
      {"p.prb", "real/P.PRB", true, 0640, ""},  // case-blind, then through the link
      {"HOP.PRB", "real/P.PRB", true, 0640, ""},
      {"LOCKED.PRB", "real/LOCKED.PRB", true, 0444, "the file is read-only"},
      {"LATER.PRB", "real/LATER.PRB", false, 0, ""},
      {"NEW.PRB", "NEW.PRB", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTarget t;
    ASSERT_TRUE(FindWriteTarget(d.File(c.name), t));
    EXPECT_EQ(t.path, d.File(c.target));
    EXPECT_EQ(t.exists, c.exists);
    EXPECT_EQ(t.mode, c.mode);
    EXPECT_EQ(t.refusal, c.refusal);
  }
  WriteTarget t;
  EXPECT_FALSE(FindWriteTarget(d.File("real"), t));
  EXPECT_EQ(errno, EISDIR);
}

}  // namespace
