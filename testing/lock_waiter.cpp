// Whether another process is blocked waiting for a lock on a file.
#include "testing/lock_waiter.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>

#include "testing/program.h"

namespace krv::testing {

bool WaitForLockWaiter(const std::string& path, std::chrono::milliseconds timeout) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // Each lock names its file as major:minor:inode, the device numbers in
  // two-digit hex.
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return WaitUntil(
      [&] {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
          if (line.find("->") != std::string::npos && (line + " ").find(id) != std::string::npos) return true;
        return false;
      },
      timeout, "a process blocked on the lock of " + path);
}

}  // namespace krv::testing
