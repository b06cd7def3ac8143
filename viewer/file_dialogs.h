// Plotvane's file dialogs: each opens in the current directory, which the
// last attach leaves at the attached trajectory's folder.
#pragma once

#include <string>

#include "platform/user_prompts.h"

namespace krv::view {

platform::FileDialogSpec ViewerFileDialog(const std::string& title, const std::string& filter,
                                          const std::string& defaultExt);

}  // namespace krv::view
