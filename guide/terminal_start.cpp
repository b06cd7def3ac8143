// A console program offered to a terminal window, with Helmsman's own window to fall back on.
#include "guide/terminal_start.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>

#include "platform/byte_io.h"
#include "platform/file_resolver.h"
#include "platform/process_start.h"

namespace krv::guide {

namespace pf = krv::platform;

namespace {

// The token and the names it may take, and the files the starter leaves.
constexpr const char* kToken = "go";
constexpr const char* kRan = "ran";
constexpr const char* kFailed = "failed";
constexpr const char* kStatusFile = "status";
constexpr const char* kErrorsFile = "errors";
// The terminal's error output shown in the note, at most.
constexpr size_t kShownErrorBytes = 300;

// Run by the terminal: the claim, then the script with its own arguments.
constexpr const char* kClaim = "mv -T -- \"$1/go\" \"$1/ran\" 2>/dev/null || exit 0\nshift\n";

// Run detached: the terminal, its errors kept; when it ends in an error
// before its script has claimed the run, the claim goes to Helmsman.
constexpr const char* kStarter =
    "d=$1\nshift\n\"$@\" 2>>\"$d/go/errors\"\ns=$?\n"
    "if [ \"$s\" -ne 0 ]; then { echo \"$s\" >\"$d/go/status\" && mv -T -- \"$d/go\" \"$d/failed\"; } "
    "2>/dev/null; fi\n";

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The last line of `text` that holds more than blanks, cut to a length a
// note can show.
std::string LastLine(const std::string& text) {
  size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return "";
  size_t start = text.find_last_of("\r\n", end);
  start = start == std::string::npos ? 0 : start + 1;
  std::string line = text.substr(start, end + 1 - start);
  if (line.size() > kShownErrorBytes) line = line.substr(0, kShownErrorBytes) + "...";
  return line;
}

// "5", "0.3": how many seconds `ms` is.
std::string Seconds(std::chrono::milliseconds ms) {
  const long long n = ms.count();
  return std::to_string(n / 1000) + (n % 1000 ? "." + std::to_string(n % 1000 / 100) : "");
}

std::string ScratchParent() {
  const char* tmp = ::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

void OfferRun(ConsoleRunner& console, const TerminalRun& run) {
  if (run.terminal.empty())
    console.Run(run.fallback);
  else
    console.RunInTerminal(run);
}

ProgramStart TerminalLaunch(const TerminalRun& run, const std::string& dir) {
  std::vector<std::string> args = {"-c", kStarter, "sh", dir, run.terminal, "-e", "/bin/sh", "-c",
                                   std::string(kClaim) + run.script, "sh", dir};
  args.insert(args.end(), run.args.begin(), run.args.end());
  return {"/bin/sh", args, "/bin/sh was not found."};
}

TerminalStart::TerminalStart(std::chrono::milliseconds patience) : patience_(patience) {}

TerminalStart::~TerminalStart() {
  // Left while unsettled: a terminal that comes up yet still finds its token.
  if (outcome_ != Outcome::kWaiting) Remove();
}

TerminalStart::Outcome TerminalStart::Start(const TerminalRun& run) {
  assert(outcome_ == Outcome::kWaiting && dir_.empty());
  run_ = run;
  std::string pattern = pf::JoinPath(ScratchParent(), "krv-terminal.XXXXXX");
  if (!::mkdtemp(pattern.data())) {
    why_ = "no scratch directory could be made in " + ScratchParent() + " (" +
           pf::SystemReason(errno) + ")";
    return Settle(Outcome::kFallback);
  }
  dir_ = pattern;
  if (::mkdir(pf::JoinPath(dir_, kToken).c_str(), 0700) != 0) {
    why_ = "no scratch directory could be made in " + dir_ + " (" + pf::SystemReason(errno) + ")";
    return Settle(Outcome::kFallback);
  }
  const ProgramStart launch = TerminalLaunch(run, dir_);
  if (!pf::Starter().StartDetached(launch.program, launch.args, "")) {
    why_ = "/bin/sh could not be started to open it";
    return Settle(Outcome::kFallback);
  }
  deadline_ = std::chrono::steady_clock::now() + patience_;
  return outcome_;
}

TerminalStart::Outcome TerminalStart::Poll() {
  if (outcome_ != Outcome::kWaiting) return outcome_;
  if (Look()) return outcome_;
  if (std::chrono::steady_clock::now() < deadline_) return outcome_;
  if (::rename(pf::JoinPath(dir_, kToken).c_str(), pf::JoinPath(dir_, kFailed).c_str()) == 0) {
    why_ = run_.terminal + " did not start it within " + Seconds(patience_) + " seconds";
    return Settle(Outcome::kFallback);
  }
  const int err = errno;
  // Lost to a claim made just now.
  if (Look()) return outcome_;
  // The token is gone (a cleaner of the scratch directory): nobody can
  // claim it any more, so the run is Helmsman's.
  why_ = "its start could not be followed (" + pf::SystemReason(err) + ")";
  return Settle(Outcome::kFallback);
}

// Settles the run when the token has been claimed.
bool TerminalStart::Look() {
  if (Exists(pf::JoinPath(dir_, kRan))) {
    Settle(Outcome::kInTerminal);
    return true;
  }
  const std::string failed = pf::JoinPath(dir_, kFailed);
  if (!Exists(failed)) return false;
  std::string status;
  pf::ReadFileBytes(pf::JoinPath(failed, kStatusFile), status);
  why_ = run_.terminal + (status.empty() ? " failed" : " ended with status " + LastLine(status));
  Settle(Outcome::kFallback);
  return true;
}

TerminalStart::Outcome TerminalStart::Settle(Outcome outcome) {
  outcome_ = outcome;
  if (outcome == Outcome::kFallback && !dir_.empty()) {
    // What the terminal said on its way out tells the modeller most.
    std::string errors;
    pf::ReadFileBytes(pf::JoinPath(pf::JoinPath(dir_, kFailed), kErrorsFile), errors);
    said_ = LastLine(errors);
  }
  Remove();
  return outcome_;
}

ConsoleRun TerminalStart::Fallback() const {
  assert(outcome_ == Outcome::kFallback);
  ConsoleRun run = run_.fallback;
  // Short lines: the window does not wrap them.
  run.note = "The terminal window could not be used:\n" + why_ + (said_.empty() ? "" : ":\n" + said_) +
             "\nThe output is shown here and appended to " + run.logName + ".";
  return run;
}

void TerminalStart::Remove() {
  if (dir_.empty()) return;
  for (const char* token : {kToken, kRan, kFailed}) {
    const std::string sub = pf::JoinPath(dir_, token);
    for (const char* file : {kStatusFile, kErrorsFile}) ::unlink(pf::JoinPath(sub, file).c_str());
    ::rmdir(sub.c_str());
  }
  ::rmdir(dir_.c_str());
  dir_.clear();
}

}  // namespace krv::guide
