// Plotvane's file dialogs.
#include "viewer/file_dialogs.h"

#include <filesystem>

namespace krv::view {

platform::FileDialogSpec ViewerFileDialog(const std::string& title, const std::string& filter,
                                          const std::string& defaultExt) {
  platform::FileDialogSpec spec;
  spec.title = title;
  spec.filter = filter;
  spec.defaultExt = defaultExt;
  std::error_code ec;
  spec.initialDir = std::filesystem::current_path(ec).string();
  return spec;
}

}  // namespace krv::view
