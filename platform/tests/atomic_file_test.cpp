// The file writers: every system call they make is made to fail in turn;
// at every step the crash-safe writer's target must be the old file or the
// new one, and the scratch writer leaves the whole file or none.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "platform/run_lock.h"
#include "platform/scratch_file.h"
#include "testing/failing_calls.h"
#include "testing/read_only_mount.h"
#include "testing/temp_dir.h"

using krv::platform::AtomicFile;
using krv::platform::ScratchFile;
using krv::platform::WriteFileAtomic;
using krv::platform::WriteScratchFile;
using krv::testing::FailingCalls;
using krv::testing::TempDir;

namespace {

// directory_iterator leaves out "." and "..", so an empty directory gives an empty set.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// These overloads let Save end either writer the way it must be ended: AtomicFile by Commit,
// ScratchFile by Close.
bool Done(AtomicFile& f) { return f.Commit(); }
bool Done(ScratchFile& f) { return f.Close(); }

// Writes `bytes` in pieces, so the buffer fills and both write paths run.
template <class File = AtomicFile>
bool Save(const std::string& path, const std::string& bytes, std::string* error = nullptr) {
  File f;
  bool ok = f.Open(path);
  // The data goes in as 40000-byte pieces, so 200000 bytes take five Write calls.
  for (size_t i = 0; ok && i < bytes.size(); i += 40000) ok = f.Write(std::string_view(bytes).substr(i, 40000));
  ok = ok && Done(f);
  if (error) *error = f.Error();
  return ok;
}

std::string Fresh() {
  std::string bytes(200000, 'x');
  // The letters cycle a to z, so a piece written at the wrong offset changes the contents the
  // tests compare.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
  return bytes;
}

}  // namespace

// The first pass counts the calls made by a save that succeeds. The second pass repeats the save
// once for each call index k, failing call k with ENOSPC.
TEST(AtomicFile, EveryFailingCallLeavesTheOldOrTheNewFileAndNoTemporary) {
  const std::string fresh(200000, 'n');
  for (bool hadOld : {true, false}) {
    long calls;
    {
      TempDir d;
      if (hadOld) d.Write("OUT.GTY", "old");
      FailingCalls count;
      ASSERT_TRUE(Save(d.File("OUT.GTY"), fresh));
      calls = count.counted();
    }
    // At least seven calls must be counted, or the loop would test too few steps.
    ASSERT_GT(calls, 6);
    for (long k = 0; k < calls; ++k) {
      SCOPED_TRACE("old file " + std::to_string(hadOld) + ", failing call " + std::to_string(k));
      TempDir d;
      if (hadOld) d.Write("OUT.GTY", "old");
      std::string error;
      bool ok;
      {
        FailingCalls fail;
        fail.failAt = k;
        fail.error = ENOSPC;
        // A kill just before any call finds the target whole, old or new.
        fail.before = [&](const char*) {
          if (d.Has("OUT.GTY")) {
            std::string now = d.Read("OUT.GTY");
            EXPECT_TRUE(now == (hadOld ? "old" : "") || now == fresh) << now.size();
          }
        };
        ok = Save(d.File("OUT.GTY"), fresh, &error);
      }
      // Afterwards the directory holds the target alone, or nothing when there was no old file and
      // none was made; no temporary file may remain.
      EXPECT_EQ(Entries(d.path()), hadOld || d.Has("OUT.GTY") ? std::set<std::string>{"OUT.GTY"}
                                                              : std::set<std::string>{});
      if (ok) {
        EXPECT_EQ(d.Read("OUT.GTY"), fresh);
      } else {
        // The ENOSPC injected into the call appears in the message as the system's text for it,
        // after the path that was asked for.
        EXPECT_EQ(error, "Cannot write " + d.File("OUT.GTY") + ": No space left on device");
        if (d.Has("OUT.GTY")) {
          std::string now = d.Read("OUT.GTY");
          EXPECT_TRUE(now == fresh || (hadOld && now == "old"));
        }
      }
    }
  }
}

// Every call is interrupted and writes come back short. A 300000-byte save must still arrive
// whole, which exercises both the retry path and the loop that continues short writes.
TEST(AtomicFile, SignalsAndShortWritesDoNotCutTheFile) {
  TempDir d;
  std::string bytes(300000, 'x');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
  FailingCalls calls;
  calls.interrupt = true;
  calls.shortWrites = 999;
  ASSERT_TRUE(Save(d.File("x.VNM"), bytes));
  EXPECT_EQ(d.Read("x.VNM"), bytes);

  AtomicFile blocks;
  ASSERT_TRUE(blocks.Open(d.File("x.TTR")));
  // Writing at offset 5000 before anything else leaves a gap. Once "head" is written at 0, the
  // size is 5000 + 4 = 5004, and the bytes in between read as zero.
  ASSERT_TRUE(blocks.WriteAt(5000, "tail", 4));
  ASSERT_TRUE(blocks.WriteAt(0, "head", 4));
  ASSERT_TRUE(blocks.Commit());
  std::string ttr = d.Read("x.TTR");
  ASSERT_EQ(ttr.size(), 5004u);
  EXPECT_EQ(ttr.substr(0, 4), "head");
  EXPECT_EQ(ttr.substr(5000), "tail");
  EXPECT_EQ(ttr[100], '\0');
}

// MODEL.PRB links to hop.PRB, which links to data/real.PRB. The save is made to "model.prb", which
// resolves case-blind to MODEL.PRB. Both links must remain links, the real file gets the new text
// and keeps mode 0640, and no file is left beside any of them.
TEST(AtomicFile, KeepsModeAndWritesThroughSymbolicLinks) {
  TempDir d;
  std::filesystem::create_directory(d.File("data"));
  d.Write("data/real.PRB", "old");
  ASSERT_EQ(::chmod(d.File("data/real.PRB").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("data/real.PRB", d.File("hop.PRB").c_str()), 0);
  ASSERT_EQ(::symlink("hop.PRB", d.File("MODEL.PRB").c_str()), 0);

  ASSERT_TRUE(WriteFileAtomic(d.File("model.prb"), "new"));
  struct stat st;
  ASSERT_EQ(::lstat(d.File("MODEL.PRB").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(d.File("hop.PRB").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(d.Read("data/real.PRB"), "new");
  ASSERT_EQ(::stat(d.File("data/real.PRB").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(d.path()), (std::set<std::string>{"MODEL.PRB", "data", "hop.PRB"}));
  EXPECT_EQ(Entries(d.File("data")), std::set<std::string>{"real.PRB"});

  // A link to a file not there yet creates that file.
  ASSERT_EQ(::symlink("data/later.PRB", d.File("LATER.PRB").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomic(d.File("LATER.PRB"), "made"));
  EXPECT_EQ(d.Read("data/later.PRB"), "made");

  // A new file gets the usual mode under the process's umask.
  mode_t old = ::umask(027);
  ASSERT_TRUE(WriteFileAtomic(d.File("NEW.GTY"), "x"));
  ::umask(old);
  ASSERT_EQ(::stat(d.File("NEW.GTY").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFile, RefusesWhatItCannotReplaceNamingTheFile) {
  TempDir d;
  d.Write("LOCKED.PRB", "keep");
  ASSERT_EQ(::chmod(d.File("LOCKED.PRB").c_str(), 0444), 0);
  std::filesystem::create_directory(d.File("DIR.PRB"));
  ASSERT_EQ(::symlink("LOCKED.PRB", d.File("VIA.PRB").c_str()), 0);
  // A link that points to itself cannot be followed, so the write is refused with the system's
  // text for ELOOP.
  ASSERT_EQ(::symlink("LOOP.PRB", d.File("LOOP.PRB").c_str()), 0);
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"LOCKED.PRB", "the file is read-only"},
      {"VIA.PRB", "the file is read-only"},
      {"DIR.PRB", std::strerror(EISDIR)},
      {"LOOP.PRB", std::strerror(ELOOP)},
      {"no/such/dir/X.PRB", std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(WriteFileAtomic(d.File(c.name), "new", &error));
    EXPECT_EQ(error, "Cannot write " + d.File(c.name) + ": " + c.reason);
  }
  // None of the refused writes may touch the locked file or leave a temporary file in the
  // directory.
  EXPECT_EQ(d.Read("LOCKED.PRB"), "keep");
  EXPECT_EQ(Entries(d.path()), (std::set<std::string>{"DIR.PRB", "LOCKED.PRB", "LOOP.PRB", "VIA.PRB"}));

  // A directory that refuses new files: the reason is the system's.
  FailingCalls readOnly;
  readOnly.only = "MakeTemp";
  readOnly.failAt = 0;
  readOnly.error = EACCES;
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(d.File("OUT.VNM"), "x", &error));
  EXPECT_EQ(error, "Cannot write " + d.File("OUT.VNM") + ": Permission denied");
}

// On a file system mounted read-only a writable file is refused with the
// system's reason; one marked read-only is so whatever holds it.
TEST(AtomicFile, OnAReadOnlyFileSystemTheReasonIsTheSystems) {
  TempDir d;
  d.Write("OPEN.PRB", "old");
  d.Write("LOCKED.PRB", "old");
  ASSERT_EQ(::chmod(d.File("LOCKED.PRB").c_str(), 0444), 0);
  auto said = krv::testing::InReadOnlyMount(d.path(), [&] {
    std::string open, locked, made;
    WriteFileAtomic(d.File("OPEN.PRB"), "new", &open);
    WriteFileAtomic(d.File("LOCKED.PRB"), "new", &locked);
    WriteFileAtomic(d.File("NEW.PRB"), "new", &made);
    return open + "\n" + locked + "\n" + made;
  });
  // InReadOnlyMount gives nothing when no read-only mount can be made here, and the test is
  // skipped instead of failing.
  if (!said) GTEST_SKIP() << "no read-only mount to be had here";
  EXPECT_EQ(*said, "Cannot write " + d.File("OPEN.PRB") + ": " + std::strerror(EROFS) + "\n" +
                       "Cannot write " + d.File("LOCKED.PRB") + ": the file is read-only\n" +
                       "Cannot write " + d.File("NEW.PRB") + ": " + std::strerror(EROFS));
  // The writable file refused with EROFS must still hold its old text.
  EXPECT_EQ(d.Read("OPEN.PRB"), "old");
}

TEST(AtomicFile, AnAbandonedFileLeavesTheTargetAlone) {
  TempDir d;
  d.Write("A.PSY", "old");
  {
    AtomicFile f;
    ASSERT_TRUE(f.Open(d.File("A.PSY")));
    ASSERT_TRUE(f.Write("new"));
    // Finish is called but Commit is not, so when f goes out of scope the new text is discarded
    // and the old file stays, with no temporary left behind.
    ASSERT_TRUE(f.Finish());
  }
  EXPECT_EQ(d.Read("A.PSY"), "old");
  EXPECT_EQ(Entries(d.path()), std::set<std::string>{"A.PSY"});
}

TEST(ScratchFile, ReplacesTheFileInPlaceUnderItsDiskSpellingWithoutAFlush) {
  TempDir d;
  d.Write("tmpqtl.tmp", std::string(300000, 'o'));
  std::set<std::string> made;
  {
    FailingCalls calls;
    calls.interrupt = true;
    calls.shortWrites = 999;
    calls.before = [&](const char* name) { made.insert(name); };
    // The name is written in capitals while the file on disk is lowercase; the file must keep its
    // lowercase spelling, and every call the save makes is recorded.
    ASSERT_TRUE(Save<ScratchFile>(d.File("TMPQTL.TMP"), Fresh()));
  }
  EXPECT_EQ(d.Read("tmpqtl.tmp"), Fresh());
  EXPECT_EQ(Entries(d.path()), std::set<std::string>{"tmpqtl.tmp"});
  // The scratch writer must never call Sync, MakeTemp or Rename; it writes straight into the
  // target.
  EXPECT_EQ(made.count("Sync"), 0u);
  EXPECT_EQ(made.count("MakeTemp"), 0u);
  EXPECT_EQ(made.count("Rename"), 0u);
}

TEST(ScratchFile, EveryFailingCallNamesTheFileAndLeavesNothing) {
  long calls;
  {
    TempDir d;
    FailingCalls count;
    ASSERT_TRUE(Save<ScratchFile>(d.File("SAVI.TMP"), Fresh()));
    calls = count.counted();
  }
  ASSERT_GT(calls, 3);
  for (long k = 0; k < calls; ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k));
    TempDir d;
    std::string error;
    {
      FailingCalls fail;
      fail.failAt = k;
      fail.error = ENOSPC;
      EXPECT_FALSE(Save<ScratchFile>(d.File("SAVI.TMP"), Fresh(), &error));
    }
    EXPECT_EQ(error, "Cannot write " + d.File("SAVI.TMP") + ": No space left on device");
    // Whichever call fails, the scratch file is removed, so the directory ends up empty.
    EXPECT_EQ(Entries(d.path()), std::set<std::string>{});
  }
}

TEST(ScratchFile, RefusesAReadOnlyFileAndANameItCannotCreate) {
  TempDir d;
  d.Write("SAVIJ.TMP", "keep");
  ASSERT_EQ(::chmod(d.File("SAVIJ.TMP").c_str(), 0444), 0);
  std::string error;
  EXPECT_FALSE(WriteScratchFile(d.File("SAVIJ.TMP"), "new", &error));
  EXPECT_EQ(error, "Cannot write " + d.File("SAVIJ.TMP") + ": the file is read-only");
  EXPECT_EQ(d.Read("SAVIJ.TMP"), "keep");
  // A missing directory gives the open's own error as the reason, not the read-only message.
  EXPECT_FALSE(WriteScratchFile(d.File("no/such/SAVI.TMP"), "new", &error));
  EXPECT_EQ(error, "Cannot write " + d.File("no/such/SAVI.TMP") + ": No such file or directory");
}

TEST(RunLock, ASecondRunIsToldBusyUntilTheFirstLetsGo) {
  TempDir d;
  krv::platform::RunLock first, second;
  ASSERT_TRUE(first.TryLock(d.File(".run.lock")));
  // While the first holder has the lock, the second attempt reports Busy with no error text.
  EXPECT_FALSE(second.TryLock(d.File(".run.lock")));
  EXPECT_TRUE(second.Busy());
  EXPECT_EQ(second.Error(), "");
  first.Release();
  // Release deletes the lock file while the lock is still held.
  EXPECT_FALSE(d.Has(".run.lock"));
  ASSERT_TRUE(second.TryLock(d.File(".run.lock")));
  EXPECT_FALSE(second.Busy());
  // Now that the second holder has the lock, the first is the one refused.
  EXPECT_FALSE(first.TryLock(d.File(".run.lock")));

  krv::platform::RunLock nowhere;
  // A lock file that cannot be created is an error rather than Busy, and the message carries the
  // system's reason.
  EXPECT_FALSE(nowhere.TryLock(d.File("gone/.run.lock")));
  EXPECT_FALSE(nowhere.Busy());
  EXPECT_EQ(nowhere.Error(), "Cannot lock " + d.File("gone/.run.lock") + ": No such file or directory");
}
