// Plotvane's file dialogs.
#include "viewer/file_dialogs.h"

#include <filesystem>

namespace krv::view {

// Builds a dialog spec that opens in the process's current directory; because current_path is
// called with an error_code, a failure there gives an empty initial directory instead of throwing.
platform::FileDialogSpec ViewerFileDialog(const std::string& title, const std::string& filter,
                                          const std::string& defaultExt) {
  platform::FileDialogSpec dialog;
  dialog.title = title;
  dialog.filter = filter;
  dialog.defaultExt = defaultExt;
  std::error_code ec;
  dialog.initialDir = std::filesystem::current_path(ec).string();
  return dialog;
}

}  // namespace krv::view
