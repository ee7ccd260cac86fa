#include "framework/Classes.h"

namespace framework {

// Component streaming is not built yet; components define no stored values.
void TComponent::DefineProperties(TFiler*) {}

}  // namespace framework
