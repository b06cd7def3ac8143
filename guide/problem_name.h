// Which names a problem may have: the solver is the Free Pascal program
// "program NAME;", so NAME must be a name that program can carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace krv::guide {

// Why `name` cannot be the solver's program name (a blank, a first
// character that is no letter or _, a character outside letters, digits
// and _, a reserved word of Free Pascal, a name the solver's program uses
// itself); nothing when it can. The length is checked on its own ("Name
// too long").
std::optional<std::string> ProblemNameFault(std::string_view name);

// The message that refuses `name` for `reason`.
std::string RefusedProblemName(std::string_view name, const std::string& reason);

}  // namespace krv::guide
