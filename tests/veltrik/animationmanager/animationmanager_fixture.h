// Shared pieces of the animation manager tests: a fresh scene with a small keyed rig whose nodes carry the real
// marker modifier, selection helpers, world-transform snapshots and buffer access.
#pragma once

#include "animationmanager/animationmanager.h"
#include "animationmanager/animationmanagermod.h"
#include "layers_fixture.h"

#include "schemas/animationdata_generated.h"

#include <map>
#include <string>
#include <vector>

namespace amtest {

using layertest::Frame;

struct Rig {
    INode* root = nullptr;   // "<prefix>Hips", root flag on, tags "torso"
    INode* spine = nullptr;  // "<prefix>Spine", tags "spine"
    INode* arm = nullptr;    // "<prefix>Arm_L", tags "arm_l"
};

class AnimTest : public layertest::SceneTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Puts a new AnimationManagerMod on the node and answers it.
AnimationManagerMod* AddMod(INode* node, const MCHAR* tags, bool root = false);
// Three marked nodes Hips > Spine > Arm_L under the scene root, unkeyed, at distinct positions.
Rig MakeRig(const std::wstring& prefix);
// Keys the rig's nodes at the given frames with positions and rotations that differ per frame.
void KeyRig(const Rig& rig, std::initializer_list<int> frames);
void Select(std::initializer_list<INode*> nodes);
// World TMs of the nodes at t, in order.
std::vector<Matrix3> WorldTMs(const std::vector<INode*>& nodes, TimeValue t);
void ExpectSameTMs(const std::vector<Matrix3>& a, const std::vector<Matrix3>& b, float tol = 1e-3f);
// Deletes every key below the nodes and moves them to the origin.
void ClearRig(const std::vector<INode*>& nodes);

inline const Veltrik::AnimFormat::AnimationDataRoot* Root(const Veltrik::AnimationData& d)
{
    return d.empty() ? nullptr : Veltrik::AnimFormat::GetAnimationDataRoot(d.data());
}

}  // namespace amtest
