// Stand-ins for the services the rig builders call in subsystems that are not built yet: each answers "nothing
// made", and the builders then go on without that part (no marker modifier on the rig's nodes). The subsystems
// define the same functions strongly, and their definitions are linked instead.
#include "rig/rigbuildkit.h"

namespace Veltrik::BuilderServices {

__attribute__((weak)) Modifier* CreateAnimationManagerMod() { return nullptr; }

}  // namespace Veltrik::BuilderServices
