// Scene files that link a reference holding a sub-controller to an object of another kind are refused whole,
// naming the object and the reference: every class of the library with such references (the controllers, the
// layer classes, the control shape's blocks ...) and of the host, each pointed at each kind
// (subcontroller_slots.h). Without the check the first evaluation reads a point, a rotation or a matrix into a
// float.
#include "euler_fixture.h"

#include "subcontroller_slots.h"

namespace {

using SubControllerSlots = eulertest::Fixture;

TEST_F(SubControllerSlots, EveryClassTakesOnlyItsKindFromAFile)
{
    const std::set<std::string> covered = subslots::CheckEveryClass();
    // The table reaches the library's controllers with sub-controllers and the host's beside them.
    for (const char* name : {"Rotation XYZ", "Rig Transform", "Parent Constraint", "IKFK Control", "CurveIK Control",
                             "Step Float", "Animation Layers", "Control Shape", "PRS", "Euler XYZ", "Float List"})
        EXPECT_TRUE(covered.count(name)) << name << " has no slot checked";
}

}  // namespace
