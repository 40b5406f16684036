// The rig-like scene of the evaluation benchmarks, made through the C++ API in an empty scene: groups of four
// nodes (0.75 constraints per node):
//   - a bone whose transform is a rig transform (offset set, position and rotation keyed), linked to the previous
//     group's first bone, so the groups form one long chain;
//   - a bone with a two-target parent constraint (this group's and the previous group's first bone);
//   - a bone with a two-target transform constraint (the two bones above);
//   - a point linked to the first bone whose rotation is an aim constraint at the third bone, aligned to the second.
// BuildRig(n) answers the nodes in creation order (n a multiple of four); the keys span kFrames frames.
#pragma once

#include "controllers/aimconstraint.h"
#include "controllers/parentconstraint.h"
#include "controllers/rigcontrol.h"
#include "controllers/transformconstraint.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/stdobjects.h>

#include <cmath>
#include <vector>

namespace RigScene {

inline constexpr TimeValue kFrame = 160;
inline constexpr int kFrames = 100;
inline constexpr int kTimes = 200;

inline INode* NewNode(SClass_ID sc, const Class_ID& id)
{
    auto* obj = static_cast<Object*>(CreateInstance(sc, id));
    return GetCOREInterface()->CreateObjectNode(obj);
}

// A rig-transform bone keyed at five frames.
inline INode* MakeKeyedBone(int index, INode* parent)
{
    INode* n = NewNode(BONE_CLASS_ID, BONEOBJ_CLASS_ID);
    auto* rc = new RigControl(FALSE);
    n->SetTMController(rc);
    Matrix3 offset = RotateYMatrix(0.05f * float(index % 7));
    offset.SetTrans(Point3(0.0f, 0.0f, 0.5f));
    rc->pblock->SetValue(RigControl::rc_offset_tm, 0, offset);
    if (parent)
        parent->AttachChild(n, FALSE);
    OrvaneSDK::AnimateScope on(true);
    for (int k = 0; k <= 4; ++k) {
        const TimeValue t = k * kFrames / 4 * kFrame;
        Point3 p(2.0f + 0.1f * float(k), 0.3f * std::sin(float(index + k)), 0.05f * float(k));
        rc->GetPositionController()->SetValue(t, &p, 1, CTRL_ABSOLUTE);
        Quat q(AngAxis(Normalize(Point3(1.0f, float(k % 3), 0.5f)), 0.1f * float(k + index % 5)));
        rc->GetRotationController()->SetValue(t, &q, 1, CTRL_ABSOLUTE);
    }
    return n;
}

template <class C>
C* Constrain(INode* n, INode* a, INode* b, float wa, float wb)
{
    auto* c = new C(FALSE);
    c->Copy(n->GetTMController());
    n->SetTMController(c);
    c->AppendTarget(a, wa);
    c->AppendTarget(b, wb);
    return c;
}

// Builds the scene of n nodes (a multiple of four) in an empty scene.
inline std::vector<INode*> BuildRig(int count)
{
    OrvaneSDK::HoldSuspend suspend;
    std::vector<INode*> nodes;
    nodes.reserve(static_cast<size_t>(count));
    INode* previous = nullptr;
    for (int g = 0; nodes.size() + 4 <= static_cast<size_t>(count); ++g) {
        INode* keyed = MakeKeyedBone(g, previous);
        INode* parented = NewNode(BONE_CLASS_ID, BONEOBJ_CLASS_ID);
        Constrain<ParentConstraint>(parented, keyed, previous ? previous : keyed, 50.0f, 30.0f);
        INode* blended = NewNode(BONE_CLASS_ID, BONEOBJ_CLASS_ID);
        Constrain<TransformConstraint>(blended, keyed, parented, 40.0f, 60.0f);
        INode* aimer = NewNode(HELPER_CLASS_ID, POINTHELP_CLASS_ID);
        keyed->AttachChild(aimer, FALSE);
        auto* aim = new AimConstraint(FALSE);
        aimer->GetTMController()->SetRotationController(aim);
        aim->pblock->SetValue(AimConstraint::ac_target, 0, blended);
        aim->pblock->SetValue(AimConstraint::ac_align, 0, AimConstraint::kAlignNode);
        aim->pblock->SetValue(AimConstraint::ac_align_node, 0, parented);
        nodes.insert(nodes.end(), {keyed, parented, blended, aimer});
        previous = keyed;
    }
    return nodes;
}

}  // namespace RigScene
