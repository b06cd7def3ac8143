// Whether another process is blocked waiting for a lock on a file: for
// tests whose reader must be waiting on a change under way before the
// change goes on, instead of a pause that hopes it is by then.
#pragma once

#include <chrono>
#include <string>

namespace krv::testing {

// Waits until a process is blocked on a flock or fcntl lock of the file at
// `path` (the kernel's lock table, /proc/locks, lists such a waiter with
// "->" before it); false, saying so on stderr, when none is within
// `timeout`.
bool WaitForLockWaiter(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace krv::testing
