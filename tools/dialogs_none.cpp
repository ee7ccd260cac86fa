// A build without the window system's dialogs.
#include "tools/cli.h"

namespace cli {

void InstallDialogs() {}
void RemoveDialogs() {}

}  // namespace cli
