#include "printsys/cups/lpoptions.h"

#include "printsys/text.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
// Last: it turns the library calls below into lazy ones.
#include "printsys/cups/cups_api.h"

namespace printsys::cups {

std::vector<std::string> LpoptionsFiles() {
  const char* root = std::getenv("CUPS_SERVERROOT");
  std::vector<std::string> out{std::string(root && *root ? root : "/etc/cups") + "/lpoptions"};
  std::string home;
  if (const char* h = std::getenv("HOME")) {
    home = h;
  } else {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
      home = found->pw_dir;
    else
      return out;
  }
  out.push_back(home + "/.cups/lpoptions");
  return out;
}

std::vector<InstanceName> LpoptionsInstances() {
  std::vector<InstanceName> out;
  for (const auto& path : LpoptionsFiles()) {
    std::ifstream in(path);
    std::string line;
    // A line is "Dest NAME[/INSTANCE] OPTIONS" or "Default NAME[/INSTANCE] OPTIONS".
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string keyword, name;
      if (!(words >> keyword >> name)) continue;
      if (AsciiCaseCompare(keyword, "Dest") && AsciiCaseCompare(keyword, "Default")) continue;
      const auto slash = name.find('/');
      if (slash == std::string::npos || slash == 0 || slash + 1 == name.size()) continue;
      InstanceName i{name.substr(0, slash), name.substr(slash + 1)};
      // Queue names are matched without regard to case, as libcups does.
      auto same = [&](const InstanceName& o) {
        return !AsciiCaseCompare(o.queue, i.queue) && !AsciiCaseCompare(o.instance, i.instance);
      };
      if (std::none_of(out.begin(), out.end(), same)) out.push_back(std::move(i));
    }
  }
  return out;
}

std::string LpoptionsStamp() {
  std::string stamp;
  for (const auto& path : LpoptionsFiles()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
      stamp += std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
    stamp += ";";
  }
  return stamp;
}

}  // namespace printsys::cups
