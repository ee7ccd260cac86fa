// Printer selection and settings synchronisation.
#include "component/zmSetPrinter.h"

namespace zm {

void TzmSetPrinter::Loaded() { TComponent::Loaded(); }

}  // namespace zm
