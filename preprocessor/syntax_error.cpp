// Pass-1 error reports and the run's emergency stop.
#include "preprocessor/syntax_error.h"

#include "platform/text.h"

namespace krv::pp {

void FatalStop() { throw EMyExc(); }

// The message is cut to 80 characters before it is logged and compared. The count rises before the
// test, so with the default limit of 3 the fourth error stops the run. The fatal text stops it at
// once, whatever the count.
void ErrorReport::SyntaxError(std::string_view message) {
  std::string_view text = message.substr(0, 80);
  log_.LogLine(platform::IntToString(LineNumber()) + " " + std::string(text));
  ++count_;
  if (count_ > limit_ || text == kFatalSyntaxErr) FatalStop();
}

void ErrorReport::Pass2Error(std::string_view message) {
  log_.LogLine(std::string(message));
  pass2Failed_ = true;
  ++count_;
  if (count_ > limit_) FatalStop();
}

void ErrorReport::LogOverLimit(std::string_view limit, std::string_view place) {
  log_.LogLine("Over Foreparse's limit of " + std::string(limit) + ": " + std::string(place));
}

// This one stops whatever the count. It logs the over-limit line, then the message, then each line
// of `after` in order, and counts the error and sets Pass2Failed before throwing.
void ErrorReport::Pass2StopOverLimit(std::string_view limit, std::string_view place, std::string_view message,
                                     std::initializer_list<std::string_view> after) {
  LogOverLimit(limit, place);
  pass2Failed_ = true;
  ++count_;
  log_.LogLine(std::string(message));
  for (std::string_view line : after) log_.LogLine(std::string(line));
  FatalStop();
}

}  // namespace krv::pp
