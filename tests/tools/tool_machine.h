// One machine for tool tests: a printer description, the spooler's state and
// a home folder, shared by every process a test starts on it; each run keeps
// the tool's standard output and standard error apart.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/printsys_fixture.h"

namespace tooltest {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Machine {
 public:
  explicit Machine(const std::string& Json) : dir(testsupport::TempDir()) {
    std::ofstream(dir + "/printers.json") << Json;
  }
  // The environment every run gets: this machine's printers and a home of
  // its own, so no user's settings file leaks in.
  // Env: more "-u NAME" or NAME=VALUE words for env (not both kinds).
  std::string env(const std::string& Env = "") const {
    return "cd '" + dir + "' && env -u XDG_CONFIG_HOME " + Env + " HOME='" + dir +
           "/home' PRINTSYS_BACKEND=virtual " + "PRINTSYS_PRINTERS='" + dir +
           "/printers.json' PRINTSYS_STATE_DIR='" + dir + "/state' PRINTSYS_SPOOL_DIR='" + dir +
           "/spool' ";
  }
  // Runs the tool with Args (a shell fragment) in the environment env(Env).
  Result tool(const std::string& Args, const std::string& Env = "") const {
    return shell(env(Env) + " " + ZM_TOOL + " " + Args);
  }
  // Runs a shell command line in the machine's folder.
  Result shell(const std::string& Command) const {
    const std::string errFile = dir + "/stderr.txt";
    Result r;
    FILE* p = popen(("{ " + Command + " ; } 2>'" + errFile + "'").c_str(), "r");
    std::array<char, 4096> buf;
    while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
    const int s = pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.err = slurp(errFile);
    return r;
  }
  std::string path(const std::string& Name) const { return dir + "/" + Name; }
  std::string dir;
};

}  // namespace tooltest
