// A file system mounted read-only, as a modeller meets one (a CD, a share
// mounted so, a disk the system remounted after errors): the files there
// keep their write permission bits, and every write is refused with
// EROFS. Nothing else can stand in for it, since only the system decides.
//
//   auto said = krv::testing::InReadOnlyMount(dir.path(), [&] { return Save(dir.File("P")); });
//   if (!said) GTEST_SKIP() << "no read-only mount to be had here";
//   EXPECT_EQ(*said, "Cannot save ...: Read-only file system");
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace krv::testing {

// Runs `body` in a child process that sees `dir` bind-mounted read-only,
// in a mount namespace of its own (nothing else sees the mount, and it
// goes with the child); what `body` returns comes back. Nothing when this
// system allows no such mount (neither root nor a user namespace to be
// had). Files the test writes into `dir` before the call are there for
// `body` to read. `body` must not use GoogleTest's assertions: it runs in
// the child.
std::optional<std::string> InReadOnlyMount(const std::string& dir, const std::function<std::string()>& body);

}  // namespace krv::testing
