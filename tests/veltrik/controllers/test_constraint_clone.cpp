// Cloning the four single-target constraints: each clone has its own block with the same values (and its own
// Sub-Control where the class has one); the lock and the evaluation caches start afresh.
#include "constraint_fixture.h"

#include "controllers/aimconstraint.h"
#include "controllers/rootconstraint.h"
#include "controllers/rotationspace.h"
#include "controllers/stretchconstraint.h"

#include <functional>

using namespace singletest;

namespace {

using CloneTest = ConstraintTest;

// Runs one clone check over four constraint classes, driven by a table row per class that says how
// to make it, which node and number parameters to fill, and whether it has a Sub-Control. For each
// row the original is filled and locked, cloned through a fresh remap, and then compared with its
// copy. A further class with the same block layout needs only another row.
struct Kind {
    const char* name;
    std::function<Control*()> make;
    ParamID node;  // a node parameter of the block
    ParamID number;
    float value;
    bool hasSubControl;
};

IParamBlock2* Block(Control* c) { return c->GetParamBlock(0); }

TEST_F(CloneTest, ClonesOwnTheirBlockAndSubControl)
{
    INode* target = MakePointNode(L"Target", Point3(5.0f, 6.0f, 7.0f));
    const Kind kinds[] = {
        {"stretch", [] { return new StretchConstraint(FALSE); }, StretchConstraint::sc_end,
         StretchConstraint::sc_squash, 0.25f, false},
        {"aim", [] { return new AimConstraint(FALSE); }, AimConstraint::ac_target,
         AimConstraint::ac_viewline_length, 12.0f, false},
        {"root", [] { return new RootConstraint(FALSE); }, RootConstraint::rt_target,
         RootConstraint::rt_ground_offset, 3.0f, true},
        {"rotation space", [] { return new RotationSpace(FALSE); }, RotationSpace::rs_target,
         RotationSpace::rs_weight, 0.5f, true},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        Control* c = k.make();
        // Both the original and its copy are held by such a reference, as neither is assigned to a
        // track here.
        OrvaneSDK::KeepAliveRef keep(c);
        Block(c)->SetValue(k.node, 0, target);
        Block(c)->SetValue(k.number, 0, k.value);
        // Locked before cloning, so that the unlocked copy below shows the lock was not carried
        // over.
        static_cast<ILockedTrackImp*>(c->GetInterface(I_LOCKED))->SetLocked(true);

        DefaultRemapDir remap;
        Control* copy = remap.CloneRef(c);
        ASSERT_NE(copy, nullptr);
        OrvaneSDK::KeepAliveRef keepCopy(copy);
        EXPECT_EQ(copy->ClassID(), c->ClassID());
        ASSERT_NE(Block(copy), nullptr);
        EXPECT_NE(Block(copy), Block(c));
        // Only the constraint is passed to the remap, so the copy must still point at the same
        // target node, not at a duplicate.
        EXPECT_EQ(Block(copy)->GetINode(k.node, 0), target);
        EXPECT_FLOAT_EQ(Block(copy)->GetFloat(k.number, 0), k.value);
        EXPECT_FALSE(static_cast<ILockedTrackImp*>(copy->GetInterface(I_LOCKED))->GetLocked());
        if (k.hasSubControl) {
            // Sub-animatable 1 is the Sub-Control; sharing it would let an edit of the copy change
            // the original.
            Animatable* sub = copy->SubAnim(1);
            ASSERT_NE(sub, nullptr);
            EXPECT_NE(sub, c->SubAnim(1));
            EXPECT_EQ(sub->SuperClassID(), CTRL_MATRIX3_CLASS_ID);
        }
    }
}

}  // namespace
