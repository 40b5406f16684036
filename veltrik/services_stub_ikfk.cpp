// Stand-ins for the services of the IK/FK chains that the control helper calls. They answer as for a node without a
// chain: full display weight, no chain, pure FK. The IK/FK chains define the same functions strongly, and theirs are
// linked instead.
#include "helpers/controlhelper.h"

namespace Veltrik::IKFKServices {

__attribute__((weak)) float GetHelperDisplayWeight(Control*, TimeValue) { return 1.0f; }

__attribute__((weak)) Control* GetChain(Control*) { return nullptr; }

__attribute__((weak)) float GetIKFKBlend(Control*, TimeValue, Interval&) { return 0.0f; }

}  // namespace Veltrik::IKFKServices
