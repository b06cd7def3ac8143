// The shell's one test for a file: can it be opened for reading, and its stamp.
#include "guide/file_probe.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/file_query.h"
#include "platform/file_resolver.h"

namespace krv::guide {

bool GetFileDate(const std::string& name, uint32_t& stamp) {
  std::optional<uint32_t> date = krv::platform::ReadableFileDate(name);
  if (date) stamp = *date;
  return date.has_value();
}

std::string CurrentDir() {
  char dir[4096];
  // getcwd fails, giving "", when the path does not fit the 4096-byte buffer or the directory
  // cannot be named.
  return ::getcwd(dir, sizeof dir) ? dir : "";
}

std::string FullName(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return krv::platform::JoinPath(CurrentDir(), name);
}

std::string SystemReason() {
  // errno is copied first because the calls after it may change it.
  const int err = errno;
  return err ? ::strerror(err) : "the system gave no reason";
}

std::string ReadFailure(const std::string& name) {
  // Opening is tried again so that a name that does open, such as a directory, gets the
  // not-a-regular-file reason instead of the system's.
  const int fd = ::open(krv::platform::ResolvePath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemReason();
  ::close(fd);
  return "it is not a regular file that can be read";
}

}  // namespace krv::guide
