// The instances users and administrators define in lpoptions files. libcups
// gives an instance's options (cupsGetNamedDest) but asks the server for every
// queue to list instances, so listing reads their names from the files, the
// ones libcups reads: the system's (CUPS_SERVERROOT, else /etc/cups) and the
// user's (~/.cups).
#pragma once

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
// The instances the lpoptions files define, each once, in the files' order.
std::vector<InstanceName> LpoptionsInstances();
// Changes whenever either file changes (its size and modification time).
std::string LpoptionsStamp();

}  // namespace printsys::cups
