/*
 * Finds the system's and the user's lpoptions files and reads the names, instances and options
 * their lines give. LpoptionsFiles fixes the order, system first, for the functions that go over
 * the paths. Lines are read through OpenLpoptionsFile by ForEachLpoptionsLine, which cuts each one
 * up in its buffer and hands the pieces to a callback, while LpoptionsFilesSafe and LpoptionsStamp
 * only stat the paths. Nothing is cached here, so each call looks at the files anew.
 */
#include "printsys/cups/lpoptions.h"

#include "printsys/cups/cups_driver.h"
#include "printsys/text.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <cups/file.h>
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

namespace {

void leftOut(const std::string& Path) {
  Notice("the lpoptions file " + Path + " is not a regular file; it is left out");
}

}  // namespace

int OpenLpoptionsFile(const std::string& Path) {
  // O_NONBLOCK lets the open of a pipe without a writer return at once, so that fstat can turn it
  // down. Checking the descriptor, not the path, means the file checked is the one read.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    leftOut(Path);
    return -1;
  }
  return fd;
}

bool LpoptionsFilesSafe() {
  bool safe = true;
  for (const auto& path : LpoptionsFiles()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      leftOut(path);
      safe = false;
    }
  }
  return safe;
}

void ForEachLpoptionsLine(
    const std::string& Path,
    const std::function<bool(const char* Name, const char* Instance, char* Options)>& Line) {
  const int fd = OpenLpoptionsFile(Path);
  if (fd < 0) return;
  cups_file_t* fp = cupsFileOpenFd(fd, "r");
  if (!fp) {
    ::close(fd);
    return;
  }
  char line[8192];
  char* rest = nullptr;
  int number = 0;
  while (cupsFileGetConf(fp, line, sizeof line, &rest, &number)) {
    if ((AsciiCaseCompare(line, "dest") && AsciiCaseCompare(line, "default")) || !rest) continue;
    // "NAME[/INSTANCE] OPTIONS"
    char* name = rest;
    // "laser/draft sides=one-sided" gives "laser", "draft" and "sides=one-sided"; without a slash
    // the instance stays null. The pieces point into line, which the next round overwrites, so a
    // callback copies what it keeps.
    char* p = rest;
    while (*p && !std::isspace(static_cast<unsigned char>(*p)) && *p != '/') ++p;
    const char* instance = nullptr;
    if (*p == '/') {
      *p++ = '\0';
      instance = p;
      while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    }
    if (*p) *p++ = '\0';
    if (!Line(name, instance, p)) break;
  }
  cupsFileClose(fp);
}

std::vector<InstanceName> LpoptionsInstances() {
  std::vector<InstanceName> out;
  for (const auto& path : LpoptionsFiles())
    ForEachLpoptionsLine(path, [&](const char* Name, const char* Instance, char*) {
      if (!*Name || !Instance || !*Instance) return true;
      InstanceName i{Name, Instance};
      // Queue names are matched without regard to case, as libcups does.
      auto same = [&](const InstanceName& o) {
        return !AsciiCaseCompare(o.queue, i.queue) && !AsciiCaseCompare(o.instance, i.instance);
      };
      // The first spelling stays: "Laser/Draft" in the system's file keeps the user's
      // "laser/draft" out.
      if (std::none_of(out.begin(), out.end(), same)) out.push_back(std::move(i));
      return true;
    });
  return out;
}

std::string LpoptionsStamp() {
  std::string stamp;
  for (const auto& path : LpoptionsFiles()) {
    struct stat st {};
    // A missing file adds only its ";", so a file that appears or goes changes the stamp too:
    // "120:5.0;;" has the first file alone.
    if (::stat(path.c_str(), &st) == 0)
      stamp += std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
    stamp += ";";
  }
  return stamp;
}

}  // namespace printsys::cups
