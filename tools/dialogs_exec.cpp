// The command-line tool without the window system: a command that needs the
// Qt dialogs runs in the sibling program built with them, so every other
// command starts without loading Qt.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/cli.h"

namespace cli {

void InstallDialogs() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || RememberedArguments().empty()) return;
  const std::string sibling = (self.parent_path() / "zmsetprinter-dialogs").string();
  if (::access(sibling.c_str(), X_OK) != 0) return;
  std::vector<char*> argv = RememberedArguments();
  argv.push_back(nullptr);
  std::cout.flush();
  std::fflush(nullptr);
  ::execv(sibling.c_str(), argv.data());
  // Only reached when the sibling could not start: no sheet is registered.
}

void RemoveDialogs() {}

}  // namespace cli
