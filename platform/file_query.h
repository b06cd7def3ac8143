// Questions about files and directories that the subsystems ask of the
// system: what kind of file a name holds, where writing it lands, its
// stamp, a directory's files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krv::platform {

// A regular file the user may run.
bool IsExecutableFile(const std::string& path);

// The first such file named `name` in the directories of PATH (/usr/bin:/bin
// when PATH is unset); "" when there is none.
std::string FindOnPath(const std::string& name);

// What a writer says of a file marked read-only that it refuses.
inline constexpr const char* kReadOnlyReason = "the file is read-only";

// Where writing `path` lands and whether the file there may be replaced.
// The name is resolved case-blind, then followed through its symbolic links
// (a relative link from the link's own directory) to the file they end at,
// which need not exist yet: a save writes there, so that a link keeps
// pointing at the file that holds the new contents.
struct WriteTarget {
  std::string path;  // the file at the end of the links
  bool exists = false;
  unsigned mode = 0;  // its permission bits, when it exists
  // Why the existing file may not be replaced, "" when it may:
  // kReadOnlyReason for one without any write permission bit, one this user
  // may not write, or one that is no regular file; otherwise the system's
  // reason ("Read-only file system" on a file system mounted read-only).
  std::string refusal;
};

// False, with errno set, when the links cannot be followed (a loop, a name
// too long, a lookup the system refuses) or a directory is there (EISDIR).
bool FindWriteTarget(const std::string& path, WriteTarget& target);

// The stamp of the regular file `path` resolves to, when it can be opened
// for reading; nothing otherwise (absent, unreadable, a directory).
std::optional<uint32_t> ReadableFileDate(const std::string& path);

// The names of the regular files in `dir`, sorted.
std::vector<std::string> RegularFilesIn(const std::string& dir);

// 0 when a file can be made in the directory `dir` now (one is made and
// removed again to tell: permission bits alone do not say it for a
// read-only mount or a process without the rights its user has), else the
// system's error number.
int DirectoryWriteError(const std::string& dir);

// What a modeller is told when a program cannot write in `dir` (made whole
// from the current directory where it is relative or empty): "Cannot write
// in the directory DIR: reason", with the system's reason for `err`.
std::string DirectoryWriteMessage(const std::string& dir, int err);

// Makes `dir` the current directory; false when it cannot be entered.
bool ChangeDirectory(const std::string& dir);

// True when both standard input and output are a terminal.
bool TalkingToTerminal();

}  // namespace krv::platform
