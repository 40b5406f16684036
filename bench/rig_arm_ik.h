// PutLeftArmInIK: the benchmarks' moving limb. The left arm of the built two-legged rig called rigName goes into IK
// and its hand goal is keyed over frames 0 to 100 (a straight path, a key every 10 frames), without undo records.
// False when the rig has no such arm.
#pragma once

#include "iksolvers/ikfkchain.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <string>

inline bool PutLeftArmInIK(const std::wstring& rigName)
{
    Interface* ip = GetCOREInterface();
    INode* chainNode = ip->GetINodeByName((rigName + L"_l_ikfk_arm").c_str());
    INode* goal = ip->GetINodeByName((rigName + L"_l_ik_hand").c_str());
    if (!chainNode || !goal)
        return false;
    if (IParamBlock2* pb = chainNode->GetTMController()->GetParamBlock(0))
        pb->SetValue(IKFKChain::ik_ikfk_blend, 0, 1.0f);
    OrvaneSDK::HoldSuspend suspend;
    OrvaneSDK::AnimateScope animate(true);
    const int tpf = GetTicksPerFrame();
    const Matrix3 start = goal->GetNodeTM(0);
    for (int f = 0; f <= 100; f += 10) {
        Matrix3 tm = start;
        tm.SetTrans(start.GetTrans() + Point3(0.3f * f, -0.2f * f, 0.4f * f));
        goal->SetNodeTM(f * tpf, tm);
    }
    return true;
}
