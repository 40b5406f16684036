// The limb half of the builder kit and the body builders that use it: arms, hands, legs, feet and paws, neck and
// head, tails and ponytails, twist chains, corrective bones and the limb, foot, head and link attributes.
//
// - Same rules as rigbuildkit.h: free functions over the rig and its build state, run inside CreateRig with the
//   undo hold suspended; a null node, controller or block makes a step skip itself, nothing is reported.
// - Pair and foot indices: 0 is the first pair (its nodes carry no number), n > 0 gets the suffix "_(n + 1)".
// - Limb attributes front the rig's controllers through connection controllers: the attribute holds the value the
//   animator sets, the controller follows it (two-way where the panel slider and the chain share one value).
// - Sides: RigSide_Right 0, RigSide_Left 1, RigSide_Center 3; the "per side" entries take 0, 1 or 2 (both).
#pragma once

#include "rig/body/rigbuildkit.h"

#include <orvane/tab.h>

class HeadAttrib;
class LimbAttrib;
class FootAttrib;
class LinkAttrib;

namespace Veltrik::RigBuilders {

enum : int { kShapeArrowCross = 20, kShapeBox = 12, kShapeIKFK = 37, kShapeDiamond = 42 };

// ---------------------------------------------------------------- attributes and the IK/FK chain
HeadAttrib* AddHeadAttrib(INode* node);
// Placed on the chain node, else on the first bendy node, else on the first squash chain. Null when the attribute
// has no block, or when there is no chain and nothing for it to drive.
LimbAttrib* AddLimbAttrib(INode* chainNode, const INodeTab& squashChains, const INodeTab& bendyNodes,
                          const INodeTab& bendySources, float blend);
LimbAttrib* AddLimbAttrib(INode* chainNode, float blend);
// Roll, break, banking, pivots and toe bend of a reverse foot. The pivots' rotations are about their own axes: Z the
// roll, Y the banking, X the pivot turns. variant picks the banking and pivot signs (the foot builder passes the
// side); mirrored turns roll, banking and toe bend for pivot frames whose forward and side axes run the other way
// (the foot builder's kind 1).
FootAttrib* AddFootAttrib(INode* holder, INode* bankA, INode* bankB, INode* heelPivot, INode* toePivot,
                          INode* ballPivot, INode* toe, int variant, bool mirrored);
// Up to four named space-switch targets of node (null entries stay empty); null for a null node.
LinkAttrib* AddLinkAttrib(INode* node, INode* link1, INode* link2, INode* link3, INode* link4,
                          const std::wstring& name1, const std::wstring& name2, const std::wstring& name3,
                          const std::wstring& name4);
// Makes chainNode's transform controller an IK/FK chain over joints, matched to the joints' FK pose; the chain's
// rotation space is the rig's torso control when there is one.
void CreateIKFKChain(RigSystem* rig, INode* chainNode, INodeTab joints, INode* goal, INode* goalParent,
                     INode* target, float targetDistPercent);
void AddIKFKDisplayMod(INode* node);
void AddModifierInNewDerivedObject(INode* node, Modifier* modifier);

// ---------------------------------------------------------------- twist, corrective bones, twist poses
// A bone at child's pivot turned halfway between parent and child; null (nothing made) when either is null.
INode* BuildCorrectiveBone(RigSystem* rig, INode* parent, INode* child, const std::wstring& name, int side, int index,
                           int subIndex);
// The squash of twist joint i of n over the limb fraction s0..s1: largest at the limb's middle.
float TwistJointSquash(float s0, float s1, int i, int n);
struct TwistChainResult {
    INode* chain = nullptr;  // the "_curveikchain" helper
    INodeTab bones, controls, tangents;
};
// n twist bones spread from a to b on a two-point curve chain (sub-controls and tangents as the rig asks).
void BuildTwistChain(RigSystem* rig, INode* a, INode* b, int n, const std::wstring& name, int side,
                     INode* bonesParent, INode* controlsParent, INode* spaceNode, float size, TwistChainResult& out,
                     float s0, float s1);
// The six reference poses of a limb kind (3 arm-like, any other leg-like) and side (0 right, other left).
Tab<Matrix3> LimbTwistPoses(int kind, int side);
Control* CreateLimbTwistPoses(INode* target, INode* reference, int kind, int side, float weight);
Control* CreateTwistPosesFloat(INode* target, INode* reference, const Tab<Matrix3>& poses, float weight);

// ---------------------------------------------------------------- frames and small rules the builders share
// A digit segment's frame from p toward q: X along it, Z square to it in the plane the bend normal n leaves.
Matrix3 DigitSegmentFrame(const Point3& p, const Point3& q, const Point3& n);
// Spread angle (radians) of finger k of nF on a side; the thumb and the finger of a two-finger hand keep 0.
float FingerSpread(int k, int nF, int side);
// The reverse-foot pivot frame of a foot kind (1 reverses it: at the tip, X toward the heel).
Matrix3 FootPivotFrame(const Point3& inner, const Point3& outer, const Point3& heel, const Point3& tip, int side,
                       int kind);
// A tail or ponytail control's frame at p aiming at q (a vertical segment takes its side axis from world X).
Matrix3 AppendageFrame(const Point3& p, const Point3& q);
// Turns the additive twist of a curve chain off.
void SetAdditiveTwistOff(INode* chainNode);

// ---------------------------------------------------------------- body builders
// The spine chain's joint pair i of count hangs from (last joint for pair 0), or null: no chain, no joints.
INode* PairParentJoint(INode* spineChain, int count, int i);

void BuildHand(RigSystem* rig, int side, INode* parentBone, INode* parentControl, INode** handBone,
               INode** handControl, int index);
void BuildHandsType(RigSystem* rig);
void BuildArm(RigSystem* rig, int side, INode* parentBone, INode* parentControl, int pairIndex);
// Every arm pair (arm_pairs) hung along the spine chain; side 0 right, 1 left, 2 both (right first).
void BuildArmPairs(RigSystem* rig, int side, INode* parentBone, INode* parentControl, INode* spineChain);
// Arm pair pairIndex of arm_pairs, hung from its joint of the spine chain (parentBone without chain or pairs).
void BuildArmPair(RigSystem* rig, int side, INode* parentBone, INode* parentControl, INode* spineChain,
                  int pairIndex);
void BuildArmsType(RigSystem* rig);

void BuildFoot(RigSystem* rig, int side, int kind, INode* parentBone, INode* parentControl, INode* ikEnd,
               INode** footBone, INode** fkControl, INode** ikControl, INode** toeRoll, int index);
void BuildFeetType(RigSystem* rig, int kind);

void BuildLeg(RigSystem* rig, int side, int legKind, INode* boneParent, INode* controlParent, int pairIndex);
void BuildLegsBySide(RigSystem* rig, int side, int legKind, INode* boneParent, INode* controlParent);
// The rig types Legs (kind 0) and BackLegs (kind 2): the sides of the side parameter on the main control.
void BuildLegsType(RigSystem* rig);
void BuildBackLegsType(RigSystem* rig);
// Every front-leg pair (arm_pairs in a four-legged build, else leg_pairs) hung along the spine chain.
void BuildFrontLegPairs(RigSystem* rig, int side, INode* boneParent, INode* controlParent, INode* spineChain);
// Front-leg pair pairIndex of the same pair count, hung from its joint of the spine chain (boneParent without).
void BuildFrontLegPair(RigSystem* rig, int side, INode* boneParent, INode* controlParent, INode* spineChain,
                       int pairIndex);
// The rig type FrontLegs: pair 0 on the main control, the sides of the side parameter.
void BuildFrontLegsType(RigSystem* rig);

void BuildHead(RigSystem* rig, INode* boneParent, INode* controlParent, int withFangs);
void BuildFang(RigSystem* rig, int side, INode* boneParent, INode* controlParent);
// The fangs of side 0 (right), 1 (left) or 2 (both, right first).
void BuildFangs(RigSystem* rig, int side, INode* boneParent, INode* controlParent);

void BuildAppendageChain(RigSystem* rig, const std::wstring& base, ParamID controlsId, ParamID bonesId,
                         ParamID useBonesId, int side, INode* bonesParent, INode* controlsParent, INode* target,
                         int torsoSpace, int index);
void BuildAppendages(RigSystem* rig, const std::wstring& base, ParamID countId, ParamID controlsId, ParamID bonesId,
                     ParamID useBonesId, INode* bonesParent, INode* controlsParent, INode* target, int torsoSpace);
void BuildTails(RigSystem* rig, INode* bonesParent, INode* controlsParent, INode* target);
void BuildPonytails(RigSystem* rig, INode* bonesParent, INode* controlsParent, INode* target);

// The face of a head; answers false (no face built) until the face builders exist.
bool BuildFaceHook(RigSystem* rig, INode* boneParent, INode* controlParent);

}  // namespace Veltrik::RigBuilders
