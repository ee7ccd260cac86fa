// Stored values and settings files.
#include "component/zmSetPrinter.h"

namespace zm {

// The component's own stored values are not defined yet; only the base's.
void TzmSetPrinter::DefineProperties(framework::TFiler* Filer) { TComponent::DefineProperties(Filer); }

}  // namespace zm
