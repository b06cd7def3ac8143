// The installer's steps: moving the package's files from the main directory into place.
#pragma once

#include <string>
#include <vector>

namespace krv::setup {

// Moves `source` to `destination` whole (bytes, date and mode bits) and
// deletes the source. On failure shows "ERROR in " + source + "copy to " +
// destination and returns false; the destination is then as it was and the
// source is kept.
bool MoveInstallFile(const std::string& source, const std::string& destination);

// Makes the directory; true when it was made (an existing one is fine).
bool CreateInstallDir(const std::string& path);

// Makes main/PGM and moves the program files into it, then main/PGM/units
// and the runtime units into that, stopping at the first failure.
bool InstallProgramFiles(const std::string& mainDir);

// Makes each example work directory and moves its files into it,
// stopping at the first failure. Over an earlier installation, a file in a
// work directory that differs from the shipped one is the modeller's: it
// is kept, the shipped one stays in the main directory, and its place
// ("WKD01/TANKS.QTL") goes into `kept`. An equal one is replaced.
bool InstallExamples(const std::string& mainDir, std::vector<std::string>* kept = nullptr);

// The one message that names the files InstallExamples kept.
std::string KeptFilesMessage(const std::vector<std::string>& kept, const std::string& mainDir);

// The main directory of the running installer: the directory of its own
// executable, whatever its name.
std::string MainDirectory();

}  // namespace krv::setup
