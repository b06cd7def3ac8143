// A virtual X display with a window manager, and real input to its windows.
#include "testing/x_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "testing/spawn.h"

namespace fs = std::filesystem;

namespace krv::testing {

namespace {

// Every external tool run here (xprop, xwininfo, xdotool, import) is given this long, whatever
// timeout the caller passed for the wait around it.
constexpr auto kToolTimeout = std::chrono::seconds(20);

// Set by the constructor once it can no longer throw and cleared by the destructor; here it serves
// only to refuse a second session.
XSession* g_session = nullptr;

// Lowercase hex without padding, in the form xprop -id and xwininfo -id take: 4194310 gives
// "0x400006".
std::string Hex(uint32_t id) {
  std::ostringstream s;
  s << "0x" << std::hex << id;
  return s.str();
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as "".
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The last lines of a log, for a message.
std::string Tail(const std::string& path) {
  std::string text = ReadFile(path);
  // A 4000-character log keeps "..." and its last 1500 characters, from the 2501st on.
  if (text.size() > 1500) text = "..." + text.substr(text.size() - 1500);
  return text.empty() ? "(nothing in " + path + ")" : text;
}

// Every "0x..." number in `text`, in order.
std::vector<uint32_t> HexNumbers(const std::string& text) {
  std::vector<uint32_t> out;
  size_t p = 0;
  // "0x" with no hex digit after it is passed over: "0x400006, 0x0 0xg" gives {0x400006, 0}.
  while ((p = text.find("0x", p)) != std::string::npos) {
    p += 2;
    size_t end = p;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > p) out.push_back(uint32_t(std::stoul(text.substr(p, end - p), nullptr, 16)));
    p = end;
  }
  return out;
}

// The value of "NAME = value" or "NAME: value" in xprop's or xwininfo's output.
std::string Field(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(" \t");
    // The name must start the line after blanks, so "WM_NAME" never matches a "_NET_WM_NAME" line.
    // The first line whose name is followed by blanks and then '=' or ':' wins, and "Width:  640"
    // gives "640".
    if (start == std::string::npos || line.compare(start, name.size(), name) != 0) continue;
    size_t p = start + name.size();
    while (p < line.size() && line[p] == ' ') ++p;
    if (p < line.size() && (line[p] == '=' || line[p] == ':')) {
      ++p;
      while (p < line.size() && line[p] == ' ') ++p;
      return line.substr(p);
    }
  }
  return "";
}

// A quoted xprop string, its escapes undone.
std::string Unquote(const std::string& value) {
  // The last character is taken as the closing quote without a check; a value not starting with
  // '"' gives "".
  if (value.size() < 2 || value.front() != '"') return "";
  std::string out;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    char c = value[i];
    // A backslash just before the closing quote is kept as it is.
    if (c != '\\' || i + 2 >= value.size()) {
      out += c;
      continue;
    }
    char n = value[++i];
    // Up to three octal digits make one byte: \101 gives 'A'. The inner loop leaves i one past the
    // digits, and the step back lets the outer ++i land there.
    if (n >= '0' && n <= '7') {
      int code = 0;
      for (int k = 0; k < 3 && i < value.size() - 1 && value[i] >= '0' && value[i] <= '7'; ++k, ++i)
        code = code * 8 + (value[i] - '0');
      --i;
      out += char(code);
    } else if (n == 'n') {
      out += '\n';
    } else {
      out += n;
    }
  }
  return out;
}

int Number(const std::string& text, const std::string& name) {
  std::string v = Field(text, name);
  return v.empty() ? 0 : std::atoi(v.c_str());
}

// `text` made safe for a file name, at most `most` characters.
std::string Safe(const std::string& text, size_t most) {
  std::string out;
  // Each character other than letters, digits and '.' becomes '_', then the result is cut to
  // `most`: "Suite.Case/1" gives "Suite.Case_1".
  for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '_';
  return out.substr(0, most);
}

// The children of this process, from /proc.
std::vector<pid_t> Children() {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  std::error_code ec;
  // With an error code, an unreadable /proc ends the loop and gives no children instead of
  // throwing.
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::string stat = ReadFile(e.path().string() + "/stat");
    // The command name sits in parentheses and may itself hold spaces or ')', so the fields are
    // read after the last ')': first the state, then the parent's pid. A process that ended during
    // the scan leaves an empty stat and is skipped.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == self) out.push_back(pid_t(std::stol(name)));
  }
  return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Window& w) { return out << Hex(w.id); }

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}

// It adds nothing to SessionHooks; the session owns it through hooks_.
struct XSession::Hooks : detail::SessionHooks {};

// Steps run in this order: tools checked, scratch directory made, Xvfb started and its display
// number read, openbox started and waited for, then the process made a subreaper and the hooks
// published. A failure in the try block ends what was started and removes the directory.
XSession::XSession(std::chrono::milliseconds startTimeout, const std::string& screen) {
  if (g_session) throw std::runtime_error("XSession: one session at a time in a test");
  std::string missing;
  // All tools are checked first, so one message names every missing one.
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import"})
    if (detail::FindOnPath(tool).empty()) missing += std::string(" ") + tool;
  if (!missing.empty())
    throw std::runtime_error("XSession: not installed:" + missing +
                             " (tools/install-deps.sh installs them)");

  std::string tmpl = (fs::temp_directory_path() / "krv-x-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of tmpl in place, which is why tmpl serves as its buffer and dir_
  // takes it afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("XSession: mkdtemp failed");
  dir_ = tmpl;
  home_ = dir_ + "/home";
  fs::create_directories(home_);
  // The runtime directory is set to 0700 below; programs get it as XDG_RUNTIME_DIR, which must be
  // private to its user.
  fs::create_directories(dir_ + "/runtime");
  ::chmod((dir_ + "/runtime").c_str(), 0700);

  try {
    // Xvfb writes the number of the display it took, once it is ready.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("XSession: pipe failed");
    int log = ::open((dir_ + "/xvfb.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    detail::SpawnRequest xvfb;
    xvfb.path = detail::FindOnPath("Xvfb");
    // -displayfd makes Xvfb pick a free display number and write it, followed by a newline, to
    // that descriptor; -noreset keeps the server from resetting when its last client leaves.
    xvfb.argv = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp",
                 "-screen", "0", screen, "-noreset"};
    xvfb.envp = detail::ChangedEnvironment({});
    xvfb.outFd = xvfb.errFd = log;
    xvfb.keepFd = ready[1];
    xvfb.ownGroup = true;
    std::string error;
    // Once Xvfb is spawned the parent closes its write end, so the read below sees end of file
    // when Xvfb exits without writing a number.
    xvfb_ = detail::Spawn(xvfb, error);
    ::close(ready[1]);
    ::close(log);
    if (xvfb_ < 0) {
      ::close(ready[0]);
      throw std::runtime_error("XSession: " + error);
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    // Reads until a newline arrives. A poll timeout, end of file or a read error stops early and
    // leaves no newline, while EINTR just retries. "3\n" gives the display ":3".
    while (number.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{ready[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) == 0) break;
      char buf[32];
      ssize_t n = ::read(ready[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      number.append(buf, size_t(n));
    }
    ::close(ready[0]);
    if (number.find('\n') == std::string::npos)
      throw std::runtime_error("XSession: Xvfb did not start:\n" + Tail(dir_ + "/xvfb.log"));
    display_ = ":" + number.substr(0, number.find('\n'));
    // The tools get DISPLAY and a fixed UTF-8 locale, so their output does not vary with the
    // caller's locale.
    env_ = {{"DISPLAY", display_}, {"LC_ALL", "C.UTF-8"}};

    // openbox with its shipped configuration, none of the user's.
    log = ::open((dir_ + "/openbox.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    detail::SpawnRequest wm;
    wm.path = detail::FindOnPath("openbox");
    wm.argv = {"openbox", "--sm-disable"};
    wm.envp = detail::ChangedEnvironment({{"DISPLAY", display_},
                                          {"HOME", home_},
                                          {"XDG_CONFIG_HOME", dir_ + "/config"},
                                          {"XDG_CACHE_HOME", dir_ + "/cache"},
                                          {"XDG_DATA_HOME", dir_ + "/data"},
                                          {"XDG_STATE_HOME", dir_ + "/state"},
                                          {"SESSION_MANAGER", std::nullopt}});
    wm.outFd = wm.errFd = log;
    wm.ownGroup = true;
    openbox_ = detail::Spawn(wm, error);
    ::close(log);
    if (openbox_ < 0) throw std::runtime_error("XSession: " + error);
    // Polling ends either when openbox has exited, marked by openbox_ = -1, or when the root
    // window's _NET_SUPPORTING_WM_CHECK holds a window id, which an EWMH window manager sets once
    // it manages the screen.
    bool managing = detail::Poll(
        [&] {
          if (detail::WaitForPid(openbox_, std::chrono::milliseconds(0)) != -1) {
            openbox_ = -1;
            return true;
          }
          auto r = detail::RunTool({"xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK"}, env_,
                                   kToolTimeout);
          return r.status == 0 && !HexNumbers(r.out).empty();
        },
        startTimeout);
    // Both an exited openbox and a timeout fail, with the end of openbox's log in the message.
    if (!managing || openbox_ < 0)
      throw std::runtime_error("XSession: openbox did not start on " + display_ + ":\n" +
                               Tail(dir_ + "/openbox.log"));
  } catch (...) {
    // Only processes actually started (pid > 0) are ended; the scratch directory goes too, and the
    // exception is rethrown.
    if (openbox_ > 0) detail::EndProcess(openbox_, false, std::chrono::seconds(5));
    if (xvfb_ > 0) detail::EndProcess(xvfb_, false, std::chrono::seconds(5));
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw;
  }

  // Whatever the programs start and leave becomes this process's child,
  // so that the end of the session finds and ends it.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  hooks_ = new Hooks;
  hooks_->environment = {
      {"DISPLAY", display_},
      {"QT_QPA_PLATFORM", "xcb"},
      {"HOME", home_},
      {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
      // Nothing of the desktop the tests were started from.
      {"XDG_CONFIG_HOME", std::nullopt},
      {"XDG_DATA_HOME", std::nullopt},
      {"XDG_CACHE_HOME", std::nullopt},
      {"XDG_STATE_HOME", std::nullopt},
      {"XDG_CURRENT_DESKTOP", std::nullopt},
      {"XDG_SESSION_TYPE", std::nullopt},
      {"DESKTOP_SESSION", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"SESSION_MANAGER", std::nullopt},
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
      {"XAUTHORITY", std::nullopt},
      {"QT_QPA_PLATFORMTHEME", std::nullopt},
      {"QT_STYLE_OVERRIDE", std::nullopt},
      {"QT_SCALE_FACTOR", std::nullopt},
      {"QT_SCREEN_SCALE_FACTORS", std::nullopt},
      {"QT_AUTO_SCREEN_SCALE_FACTOR", std::nullopt},
      {"QT_ENABLE_HIGHDPI_SCALING", std::nullopt},
      {"QT_FONT_DPI", std::nullopt},
      // Input comes only from the keyboard and the mouse.
      {"QT_ACCESSIBILITY", "0"},
      {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", std::nullopt},
      {"NO_AT_BRIDGE", "1"},
  };
  // The screenshot hook lets code that holds only the hooks write the screen through this session.
  hooks_->screenshot = [this](const std::string& label) { return Screenshot(label); };
  // Hooks and g_session are published last, after every step that can throw, so a failed
  // constructor leaves neither behind.
  detail::SetSessionHooks(hooks_);
  g_session = this;
}

XSession::~XSession() {
  // A session in the test's body ends while the failure's exception unwinds,
  // before GoogleTest has counted it.
  if (::testing::Test::HasFailure() || std::uncaught_exceptions() > 0) {
    std::string shot = Screenshot("at-failure");
    if (!shot.empty()) std::cerr << "XSession: the screen as the failed test ended: " << shot << "\n";
  } else {
    std::error_code ec;
    for (const auto& f : shotFiles_) fs::remove(f, ec);  // failures it expected
  }
  // The hooks are withdrawn before anything ends, leftover programs are ended before openbox and
  // Xvfb, and hooks_ is deleted only once it is no longer published.
  detail::SetSessionHooks(nullptr);
  g_session = nullptr;
  EndLeftovers();
  if (openbox_ > 0) detail::EndProcess(openbox_, false, std::chrono::seconds(5));
  if (xvfb_ > 0) detail::EndProcess(xvfb_, false, std::chrono::seconds(5));
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  delete hooks_;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void XSession::EndLeftovers() {
  // Programs still held by the test are ended by their handles; every other
  // child (those the programs left behind, which came to this process) now.
  for (int round = 0; round < 10; ++round) {
    const auto live = detail::LivePrograms();
    std::vector<pid_t> left;
    for (pid_t pid : Children())
      if (pid != xvfb_ && pid != openbox_ && std::find(live.begin(), live.end(), pid) == live.end())
        left.push_back(pid);
    if (left.empty()) return;
    for (pid_t pid : left) detail::EndProcess(pid, false, std::chrono::seconds(2));
  }
}

std::string XSession::Screenshot(const std::string& label) {
  const char* where = ::getenv("KRV_SCREENSHOT_DIR");
  // An empty KRV_SCREENSHOT_DIR counts as unset.
  std::string dir = where && *where ? where : fs::current_path().string();
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string test = "session";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    test = std::string(info->test_suite_name()) + "." + info->name();
  // Files are named "<suite>.<test>-<n>-<label>.png", with n counting this session's shots from 1:
  // the second shot of Setup.Opens labelled "failure" is "Setup.Opens-2-failure.png". Outside a
  // test the name starts with "session".
  std::string file = (fs::path(dir) / (Safe(test, 160) + "-" + std::to_string(++shots_) + "-" +
                                       Safe(label, 40) + ".png"))
                         .string();
  auto r = detail::RunTool({"import", "-window", "root", file}, env_, kToolTimeout);
  // A failed shot is reported on stderr rather than thrown, since Fail and the destructor call
  // this; it is not recorded for removal.
  if (r.status != 0 || !fs::exists(file)) {
    std::cerr << "XSession: screenshot failed: " << r.err << "\n";
    return "";
  }
  shotFiles_.push_back(file);
  return file;
}

std::string XSession::Pixels(Window w, Rect area) {
  Rect c = ClientArea(w);
  std::ostringstream crop;
  // Crop geometry is WxH+X+Y in screen coordinates: a client area at (100,50) and an area (10,20
  // 4x2) give "4x2+110+70", and rgb:- then writes 4*2*3 = 24 bytes of 8-bit RGB to stdout.
  crop << area.width << "x" << area.height << "+" << c.x + area.x << "+" << c.y + area.y;
  auto r = detail::RunTool(
      {"import", "-window", "root", "-crop", crop.str(), "+repage", "-depth", "8", "rgb:-"}, env_,
      kToolTimeout);
  // Any other byte count fails the test.
  if (r.status != 0 || r.out.size() != size_t(area.width) * size_t(area.height) * 3)
    Fail("cannot read the pixels " + crop.str() + " of the screen: " + r.err);
  return r.out;
}

void XSession::SaveWindowPicture(Window w, const std::string& file) {
  Rect f = Frame(w);
  // The part of the frame on the screen: the root window's size bounds it.
  const Rect screen = ClientArea(Window{RootId()});
  // Clipping the frame to the screen: a frame at (-10,5 300x200) on a 1600x1200 screen gives x0=0,
  // y0=5, x1=290, y1=205 and the crop "290x200+0+5".
  const int x0 = std::max(f.x, 0), y0 = std::max(f.y, 0);
  const int x1 = std::min(f.x + f.width, screen.width), y1 = std::min(f.y + f.height, screen.height);
  std::ostringstream crop;
  crop << x1 - x0 << "x" << y1 - y0 << "+" << x0 << "+" << y0;
  auto r = detail::RunTool({"import", "-window", "root", "-crop", crop.str(), "+repage", file}, env_,
                           kToolTimeout);
  if (r.status != 0 || !fs::exists(file))
    Fail("cannot write the picture " + file + " of window " + Hex(w.id) + ": " + r.err);
}

uint32_t XSession::RootId() {
  auto r = detail::RunTool({"xwininfo", "-root"}, env_, kToolTimeout);
  // The first hex number in xwininfo -root's output is taken as the root's id.
  auto ids = HexNumbers(r.out);
  if (r.status != 0 || ids.empty()) Fail("cannot find the root window: " + r.err);
  return ids.front();
}

void XSession::Fail(const std::string& message) {
  // The screenshot is taken before the throw, so it shows the screen as it was when the harness
  // gave up.
  std::string shot = Screenshot("failure");
  throw std::runtime_error(message + (shot.empty() ? "" : "\n  the screen then: " + shot));
}

std::string XSession::Xdotool(const std::vector<std::string>& args, const char* what) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = detail::RunTool(argv, env_, kToolTimeout);
  // A nonzero status fails the test with the whole command line and xdotool's stderr; otherwise
  // its stdout is returned.
  if (r.status != 0) {
    std::string call;
    for (const auto& a : argv) call += " " + a;
    Fail(std::string(what) + ": xdotool failed (status " + std::to_string(r.status) + "):" + call +
         "\n" + r.err);
  }
  return r.out;
}

std::vector<XSession::WindowInfo> XSession::Managed() {
  // _NET_CLIENT_LIST_STACKING lists the managed windows bottom to top, the order Windows and
  // WaitForWindow rely on. Each window is then described by its own xprop run, so the list can mix
  // states from different moments.
  auto r = detail::RunTool({"xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING"}, env_,
                           kToolTimeout);
  if (r.status != 0) Fail("cannot read the window list: " + r.err);
  std::vector<WindowInfo> out;
  for (uint32_t id : HexNumbers(r.out)) out.push_back(Describe(Window{id}));
  return out;
}

XSession::WindowInfo XSession::Describe(Window w) {
  WindowInfo info;
  info.window = w;
  auto r = detail::RunTool({"xprop", "-id", Hex(w.id), "-notype", "_NET_WM_NAME", "WM_NAME",
                            "_NET_WM_PID", "WM_STATE", "_NET_WM_STATE"},
                           env_, kToolTimeout);
  // A window that vanished before xprop ran keeps an empty title, pid 0 and shown false.
  if (r.status != 0) return info;  // gone
  std::string name = Field(r.out, "_NET_WM_NAME");
  // _NET_WM_NAME is used only when its value is a quoted string; anything else, such as a property
  // that is not set, falls back to WM_NAME.
  if (name.empty() || name[0] != '"') name = Field(r.out, "WM_NAME");
  info.title = Unquote(name);
  info.pid = Number(r.out, "_NET_WM_PID");
  // Shown means WM_STATE is Normal (not iconic or withdrawn) and _NET_WM_STATE does not carry
  // _NET_WM_STATE_HIDDEN.
  info.shown = r.out.find("window state: Normal") != std::string::npos &&
               Field(r.out, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") == std::string::npos;
  return info;
}

std::vector<Window> XSession::Windows() {
  std::vector<Window> out;
  for (const auto& i : Managed())
    if (i.shown) out.push_back(i.window);
  return out;
}

std::vector<Window> XSession::WindowsOf(const Program& program) {
  std::vector<Window> out;
  // Windows are matched by _NET_WM_PID; a window that does not set it has pid 0.
  for (const auto& i : Managed())
    if (i.shown && i.pid == program.pid()) out.push_back(i.window);
  return out;
}

bool XSession::Shown(Window w) {
  for (const auto& i : Managed())
    if (i.window == w) return i.shown;
  // A window missing from the list, such as one destroyed, counts as not shown.
  return false;
}

std::string XSession::Title(Window w) { return Describe(w).title; }

Window XSession::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
  Window found;
  bool ok = detail::Poll(
      [&] {
        // Each poll rescans the whole list. Since the list runs bottom to top, a later match
        // overwrites an earlier one, leaving the topmost.
        for (const auto& i : Managed())
          if (i.shown && i.title == title) found = i.window;  // the topmost wins
        return bool(found);
      },
      timeout);
  if (!ok) {
    std::string shown;
    for (const auto& i : Managed())
      if (i.shown) shown += "\n    \"" + i.title + "\"";
    Fail("no window titled \"" + title + "\" within " + std::to_string(timeout.count()) +
         " ms; shown:" + (shown.empty() ? " none" : shown));
  }
  return found;
}

void XSession::WaitUntilGone(Window w, std::chrono::milliseconds timeout) {
  if (!detail::Poll([&] { return !Shown(w); }, timeout))
    Fail("window " + Hex(w.id) + " \"" + Title(w) + "\" still shown after " +
         std::to_string(timeout.count()) + " ms");
}

Window XSession::ActiveWindow() {
  // The first id in _NET_ACTIVE_WINDOW is taken. A failed xprop or no id gives none, and "0x0"
  // also gives Window{0}, which is none.
  auto r = detail::RunTool({"xprop", "-root", "-notype", "_NET_ACTIVE_WINDOW"}, env_, kToolTimeout);
  auto ids = HexNumbers(r.out);
  return ids.empty() ? Window{} : Window{ids[0]};
}

void XSession::Activate(Window w, std::chrono::milliseconds timeout) {
  // xdotool's own status is ignored here: success is judged only by _NET_ACTIVE_WINDOW becoming
  // `w` in time.
  detail::RunTool({"xdotool", "windowactivate", Hex(w.id)}, env_, kToolTimeout);
  if (!detail::Poll([&] { return ActiveWindow() == w; }, timeout)) {
    Window active = ActiveWindow();
    Fail("window " + Hex(w.id) + " \"" + Title(w) + "\" did not become active within " +
         std::to_string(timeout.count()) + " ms; the active window is " + Hex(active.id) + " \"" +
         Title(active) + "\"");
  }
}

void XSession::RequireActive(Window w, const char* action) {
  // Unlike Activate, this never asks for the window to be activated; it only waits, up to
  // kWindowTimeout, for `w` to have the keyboard already.
  if (detail::Poll([&] { return ActiveWindow() == w; }, kWindowTimeout)) return;
  Window active = ActiveWindow();
  Fail(std::string(action) + " for window " + Hex(w.id) + " \"" + Title(w) +
       "\", which does not have the keyboard; the active window is " + Hex(active.id) + " \"" +
       Title(active) + "\"");
}

Rect XSession::ClientArea(Window w) {
  auto r = detail::RunTool({"xwininfo", "-id", Hex(w.id)}, env_, kToolTimeout);
  if (r.status != 0) Fail("no window " + Hex(w.id) + ": " + r.err);
  // Fields xwininfo does not print come out as 0.
  return {Number(r.out, "Absolute upper-left X"), Number(r.out, "Absolute upper-left Y"),
          Number(r.out, "Width"), Number(r.out, "Height")};
}

Rect XSession::Frame(Window w) {
  Rect c = ClientArea(w);
  auto r = detail::RunTool({"xprop", "-id", Hex(w.id), "-notype", "_NET_FRAME_EXTENTS"}, env_,
                           kToolTimeout);
  // _NET_FRAME_EXTENTS reads "left, right, top, bottom": a client area (100,80 400x300) with
  // extents 1, 1, 22, 1 gives the frame (99,58 402x324). Without the property all four stay 0 and
  // the frame equals the client area.
  std::istringstream values(Field(r.out, "_NET_FRAME_EXTENTS"));
  int left = 0, right = 0, top = 0, bottom = 0;
  char comma;
  values >> left >> comma >> right >> comma >> top >> comma >> bottom;
  return {c.x - left, c.y - top, c.width + left + right, c.height + top + bottom};
}

void XSession::Click(Window w, Point at, int button, int count) {
  Rect c = ClientArea(w);
  if (at.x < 0 || at.y < 0 || at.x >= c.width || at.y >= c.height) {
    std::ostringstream s;
    s << "a click at (" << at.x << "," << at.y << ") lies outside the client area " << c
      << " of window " << Hex(w.id) << " \"" << Title(w) << "\"";
    Fail(s.str());
  }
  // "--sync" waits until the pointer has left where it was: from the very
  // place (a second click on the same button) it would wait out xdotool's
  // 15 seconds. So a step beside the place comes first.
  const int x = c.x + at.x, y = c.y + at.y;
  // For the step beside, a screen x of 0 moves to x 1 first; any other x moves to x-1. --repeat
  // clicks `count` times, so 2 makes a double click.
  Xdotool({"mousemove", std::to_string(x > 0 ? x - 1 : x + 1), std::to_string(y), "mousemove",
           "--sync", std::to_string(x), std::to_string(y), "click", "--repeat", std::to_string(count),
           std::to_string(button)},
          "click");
}

void XSession::Key(Window w, const std::string& chords) {
  RequireActive(w, ("keys \"" + chords + "\"").c_str());
  // Each blank-separated chord becomes its own xdotool argument, and the chords are pressed 30 ms
  // apart.
  std::vector<std::string> args{"key", "--delay", "30"};
  std::istringstream words(chords);
  std::string chord;
  while (words >> chord) args.push_back(chord);
  Xdotool(args, "keys");
}

void XSession::Type(Window w, const std::string& text) {
  RequireActive(w, ("typing \"" + text + "\"").c_str());
  // "--" keeps a text starting with '-' from being read as an option; characters go 15 ms apart.
  Xdotool({"type", "--delay", "15", "--", text}, "typing");
}

}  // namespace krv::testing
