// The instances users and administrators define in lpoptions files. libcups
// gives an instance's options (cupsGetNamedDest) but asks the server for every
// queue to list instances, so listing reads their names from the files, the
// ones libcups reads: the system's (CUPS_SERVERROOT, else /etc/cups) and the
// user's (~/.cups).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace printsys::cups {

struct InstanceName {
  std::string queue;
  std::string instance;
};

// The lpoptions files as libcups finds them: the system's (CUPS_SERVERROOT,
// else /etc/cups), then the user's under HOME as it is set (even empty),
// else under the home of the user's entry.
std::vector<std::string> LpoptionsFiles();
// An lpoptions file opened for reading (a descriptor the caller closes), or
// -1 when there is none. One that is not a regular file (a pipe, a device, a
// folder) is never read: opening a pipe would wait for a writer for ever. It
// is left out, and that is said once on stderr.
int OpenLpoptionsFile(const std::string& Path);
// Whether libcups can read every lpoptions file without waiting: each is
// missing or a regular file. libcups opens them itself (the default
// destination, a destination's options, discovery), so where one is not,
// those calls are not made.
bool LpoptionsFilesSafe();
// Each "Dest" and "Default" line of the lpoptions file Path, read as libcups
// reads it (comments and blank lines skipped): the name it gives, its
// instance (null for none) and the rest of the line, its options. Line
// returns false to stop.
void ForEachLpoptionsLine(
    const std::string& Path,
    const std::function<bool(const char* Name, const char* Instance, char* Options)>& Line);
// The instances the lpoptions files define, each once, in the files' order.
std::vector<InstanceName> LpoptionsInstances();
// Changes whenever either file changes (its size and modification time).
std::string LpoptionsStamp();

}  // namespace printsys::cups
