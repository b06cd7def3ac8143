// Questions about files and directories that the subsystems ask of the system.
#include "platform/file_query.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/byte_io.h"
#include "platform/file_resolver.h"
#include "platform/file_stamp.h"
#include "platform/system_calls.h"

namespace krv::platform {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& name) {
  const char* path = ::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = JoinPath(dir, name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows in one lookup

// Why the existing file `path` (lstat gave `st`) may not be replaced. A
// file marked read-only is refused by its own permission bits too: a
// modeller who marked it means it, even when running as root.
std::string Refusal(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return kReadOnlyReason;
  if (::access(path.c_str(), W_OK) == 0) return "";
  // Only a want of permission is the file's own doing; a file system
  // mounted read-only, say, is the system's to name.
  if (errno == EACCES || errno == EPERM) return kReadOnlyReason;
  return SystemReason(errno);
}

}  // namespace

bool FindWriteTarget(const std::string& path, WriteTarget& target) {
  SystemCalls& sys = Sys();
  target = WriteTarget{};
  target.path = ResolvePath(path);
  struct stat st;
  for (int hops = 0;; ++hops) {
    if (sys.LinkStat(target.path.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      return true;  // a file not there yet
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = sys.ReadLink(target.path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (n == 0 || size_t(n) >= buf.size()) {
      errno = n == 0 ? ENOENT : ENAMETOOLONG;
      return false;
    }
    std::string link(buf.data(), size_t(n));
    target.path = link.front() == '/' ? link : JoinPath(DirName(target.path), link);
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  target.exists = true;
  target.mode = st.st_mode & 07777;
  target.refusal = Refusal(target.path, st);
  return true;
}

std::optional<uint32_t> ReadableFileDate(const std::string& path) {
  int fd = ::open(ResolvePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!ok) return std::nullopt;
  return PackLocalTime(st.st_mtime);
}

std::vector<std::string> RegularFilesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    struct stat st;
    if (::stat(JoinPath(dir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

int DirectoryWriteError(const std::string& dir) {
  std::string probe = JoinPath(dir.empty() ? "." : dir, ".krv-probe.XXXXXX");
  SystemCalls& sys = Sys();
  const int fd = sys.MakeTemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return errno ? errno : EIO;
  sys.Unlink(probe.c_str());
  sys.Close(fd);
  return 0;
}

std::string DirectoryWriteMessage(const std::string& dir, int err) {
  std::string whole = dir;
  if (!dir.starts_with('/')) {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (!ec) whole = dir.empty() || dir == "." ? here.string() : (here / dir).string();
  }
  return "Cannot write in the directory " + (whole.empty() ? std::string(".") : whole) + ": " + SystemReason(err);
}

bool ChangeDirectory(const std::string& dir) { return ::chdir(dir.c_str()) == 0; }

bool TalkingToTerminal() { return ::isatty(0) && ::isatty(1); }

}  // namespace krv::platform
